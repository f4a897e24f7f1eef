// Detached code signatures, and the check that a connecting peer runs a signed program. What the
// peer is and what it runs is read by platform/process (ProcessRef); this file judges signatures.
//
// An executable is signed with the team's Ed25519 key over
//     "cv-signature 1\n" + identifier + "\n" + SHA-256(executable bytes)
// and the signature lives beside it in a text file (signature_path):
//     cv-signature 1
//     identifier <identifier>
//     key <SHA-256 of the raw public key, hex>
//     signature <Ed25519 signature, hex>
// The key line only tells "another key" from "changed content" in a refusal; trust comes from
// verifying with the public key the verifier carries.
//
// Every file a check reads may have been placed by whoever it judges: the signature file is
// opened without blocking and read only when it is a regular file of at most 4 KB, an executable
// larger than kMaxExecutableBytes is refused unread, and one check gives up after kCheckBudget.
#pragma once

#include "platform/base/result.h"
#include "platform/process/process_ref.h"
#include "platform/xpc/xpc.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::codesign {

// Several times the largest program signed here; above it nothing is signed or hashed.
inline constexpr std::uint64_t kMaxExecutableBytes = std::uint64_t{256} << 20;
inline constexpr std::chrono::seconds kCheckBudget{10};

// <bundle>/Contents/_CodeSignature/<name>.sig for <bundle>/Contents/MacOS/<name>; for any other
// executable <folder>/_CodeSignature/<name>.sig.
std::string signature_path(const std::string& executable);

// Writes the detached signature of `executable` for `identifier`, signed with the PEM private key.
Status sign_file(const std::string& executable, std::string_view identifier,
                 std::string_view private_key_pem);

// The PEM public key of a PEM private key.
Result<std::string> public_key_of(std::string_view private_key_pem);

// Checks the file at `executable` against its detached signature. The error message is the
// reason for a refusal.
Status verify_file(const std::string& executable, std::string_view identifier,
                   std::string_view public_key_pem);

// Checks bytes the caller has already read (safely, from a place others may write) against the
// text of their detached signature file, so nothing is read twice.
Status verify_bytes(std::string_view bytes, std::string_view signature_text,
                    std::string_view identifier, std::string_view public_key_pem);

// Accepts the process at the other end of a connection only when it is still the process that
// connected and runs exactly the file at `executable` (same file, not deleted or replaced): for
// a client that must reach one installed service and no stand-in.
Status verify_peer_executable(const process::ProcessRef& peer, const std::string& executable);
Status verify_peer_executable(const xpc::Peer& peer, const std::string& executable);

// Accepts the process at the other end of a connection only when it is still the process that
// connected, shares our user and mount namespaces, runs an executable signed for `identifier`
// with the key, and runs no other code than root's alone (ProcessRef::runs_only_roots_code: not
// traced, no loader variable, no mapped code file that is not root's alone). The error message
// is the reason for a refusal.
Status verify_peer(const process::ProcessRef& peer, std::string_view identifier,
                   std::string_view public_key_pem);
Status verify_peer(const xpc::Peer& peer, std::string_view identifier,
                   std::string_view public_key_pem);

} // namespace cv::codesign
