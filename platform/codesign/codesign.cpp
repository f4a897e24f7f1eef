/*
 * Signs executables with an Ed25519 key into a small text file kept beside them, and checks files,
 * byte buffers and running processes against such signatures. Signing and checking meet in two
 * helpers: message builds the exact bytes that are signed, and signature_path decides where the
 * signature lies. The file and process checks go through verify_fd, which reads the signature,
 * hashes the open descriptor and hands both to verify_digest; verify_bytes joins at that last step
 * with a digest of its own. For a process, the executable is opened once, judged through that
 * descriptor, and its identity compared again at the end, so the verdict belongs to what the
 * process still runs.
 */
#include "platform/codesign/codesign.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cv::codesign {
namespace {

// Used twice: as a line of the signature file and as the first line of the signed message.
// Changing it makes every signature written before fail, in parsing and in verification.
constexpr std::string_view kMagic = "cv-signature 1";
constexpr std::size_t kMaxSignatureFile = 4096;

// The three deleters let unique_ptr release OpenSSL objects on every early return below.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A refusal carries EPERM, which sets it apart from the EINVAL, ENOMEM or errno codes of
// operations that failed; the message holds the reason.
Error refuse(std::string reason) {
    return Error{EPERM, std::move(reason)};
}

// Parses a PEM key and insists on Ed25519. The BIO reads pem in place, without a copy, which is
// fine because it dies before this function returns. is_private picks the PEM reader, so a public
// key given where a private one is wanted yields EINVAL.
Result<Key> load_key(std::string_view pem, bool is_private) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        return Error{ENOMEM, "cannot read key"};
    }
    Key key(is_private ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // An RSA or EC key parses without trouble, so its type has to be tested as well. The rest of
    // the code relies on it: 32-byte raw public keys, 64-byte signatures and no separate digest.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        return Error{EINVAL, "not an Ed25519 PEM key"};
    }
    return key;
}

std::string to_hex(const unsigned char* p, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

// The inverse of to_hex, and as strict: "0a" gives 0 * 16 + 10 = 10, while "0A" and "0" give
// nullopt, for an uppercase digit and an odd length. The even length also keeps hex[i + 1] in
// range. Empty input gives an empty vector, not nullopt.
std::optional<std::vector<unsigned char>> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]);
        int lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

// The lowercase hex SHA-256 of the 32 raw public key bytes, 64 characters. It works on a private
// key too, since that carries its public half, so sign_file and verify_digest get the same text
// for one key pair.
Result<std::string> fingerprint(EVP_PKEY* key) {
    std::array<unsigned char, 32> raw{};
    std::size_t len = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &len) != 1) {
        return Error{EINVAL, "cannot read public key"};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned md_len = 0;
    if (EVP_Digest(raw.data(), len, md.data(), &md_len, EVP_sha256(), nullptr) != 1) {
        return Error{EINVAL, "cannot hash public key"};
    }
    return to_hex(md.data(), md_len);
}

using Clock = std::chrono::steady_clock;

// The shift turns bytes into the megabytes shown: 268435456 >> 20 is 256.
Error too_large(std::uint64_t size) {
    return refuse("executable of " + std::to_string(size) + " bytes, larger than the " +
                  std::to_string(kMaxExecutableBytes >> 20) + " MB a signature check reads");
}

// The executable behind fd as a check may take it: a regular file within the size cap.
Status check_executable(int fd) {
    // Asks the descriptor and not a path, so the file judged here is the one hash_fd reads
    // afterwards.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Error::from_errno("executable unreadable");
    }
    if (!S_ISREG(st.st_mode)) {
        return refuse("executable is not a regular file");
    }
    // A file of exactly kMaxExecutableBytes passes; one byte more is refused. hash_fd draws the
    // line at the same place.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxExecutableBytes) {
        return too_large(static_cast<std::uint64_t>(st.st_size));
    }
    return Ok{};
}

// SHA-256 of everything readable from fd, from its current offset: at most kMaxExecutableBytes
// (a file that grows while it is read is refused too) and only until the deadline.
Result<std::string> hash_fd(int fd, Clock::time_point deadline) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return Error{ENOMEM, "cannot start hash"};
    }
    // One megabyte per read, on the heap. The size and deadline tests below run once per chunk, so
    // a file at the cap passes them about 256 times.
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) {
            break;
        }
        if (n < 0) {
            // A signal that interrupts the read is no failure; nothing was consumed, so the same
            // read is tried again.
            if (errno == EINTR) {
                continue;
            }
            return Error::from_errno("executable unreadable");
        }
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxExecutableBytes) {
            return too_large(total);
        }
        // Looked at after a read has returned, so the deadline bounds the sum of the reads but
        // does not cut a single one short. sign_file passes time_point::max(), which never
        // expires.
        if (Clock::now() > deadline) {
            return refuse("the signature check took longer than " +
                          std::to_string(kCheckBudget.count()) + " s");
        }
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx.get(), md.data(), &len);
    // The raw 32 digest bytes, not hex. The string may hold NUL bytes, hence the explicit length.
    return std::string(reinterpret_cast<const char*>(md.data()), len);
}

// The bytes that are signed: three parts with a newline between them, the digest raw. For a
// 20-character identifier that is 14 + 1 + 20 + 1 + 32 = 68 bytes. Signing and verifying must both
// build it here, as a difference of one byte makes verification fail. Including the identifier
// keeps a signature from being passed off for another program.
std::string message(std::string_view identifier, const std::string& digest) {
    std::string m(kMagic);
    m += "\n";
    m += identifier;
    m += "\n";
    m += digest;
    return m;
}

struct SignatureFile {
    std::string identifier;
    std::string key;
    std::vector<unsigned char> signature;
};

// Reads the lines in any order and skips fields it does not know; of a repeated field the last one
// counts. path appears in the error text and is not opened.
Result<SignatureFile> parse_signature(std::string_view text, const std::string& path) {
    if (text.size() > kMaxSignatureFile) {
        return refuse("malformed signature file " + path);
    }
    std::istringstream lines{std::string(text)};
    std::string line;
    SignatureFile sig;
    bool magic = false;
    bool have_sig = false;
    while (std::getline(lines, line)) {
        // Splits at the first space, so "identifier a b" has the value "a b". Without a space,
        // find gives npos, the whole line becomes the field and the value is empty. The magic line
        // has a space of its own and is therefore compared whole.
        auto space = line.find(' ');
        std::string field = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (line == kMagic) {
            magic = true;
        } else if (field == "identifier") {
            sig.identifier = value;
        } else if (field == "key") {
            sig.key = value;
        } else if (field == "signature") {
            auto bytes = from_hex(value);
            have_sig = bytes.has_value();
            if (bytes) {
                sig.signature = std::move(*bytes);
            }
        }
    }
    // A missing key line is let through here: the empty value then matches no fingerprint, and
    // verify_digest refuses it as another key.
    if (!magic || !have_sig || sig.identifier.empty()) {
        return refuse("malformed signature file " + path);
    }
    return sig;
}

// The signature file beside an executable lies where the executable's owner put it: a named
// pipe or a device must not hold the check, so it is opened without waiting and read only as a
// small regular file.
Result<SignatureFile> read_signature(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return refuse("unsigned: no signature at " + path);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return refuse("unsigned: the signature at " + path + " is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxSignatureFile) {
        return refuse("malformed signature file " + path);
    }
    // One byte more than the limit, so that a file which grew after fstat shows itself: 4097 bytes
    // read make parse_signature refuse it, instead of a cut-off text being parsed.
    std::string text(kMaxSignatureFile + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return refuse("unsigned: the signature at " + path + " is unreadable");
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return parse_signature(text, path);
}

// Checks a digest of the executable's bytes against its parsed signature.
Status verify_digest(const std::string& digest, const SignatureFile& sig,
                     std::string_view identifier, std::string_view public_key_pem) {
    auto key = load_key(public_key_pem, false);
    if (!key) {
        return refuse("no usable team key: " + key.error().message);
    }
    // Identifier and key are compared before the signature so that a refusal can name its cause.
    // Passing both proves nothing yet, as these lines are plain text; the proof is
    // EVP_DigestVerify below.
    if (sig.identifier != identifier) {
        return refuse("signed for another identifier: " + sig.identifier);
    }
    auto print = fingerprint(key->get());
    if (!print) {
        return print.error();
    }
    if (sig.key != *print) {
        return refuse("signed with another key");
    }
    // Built from the identifier the caller expects and the digest just computed, so the signature
    // has to cover both.
    std::string msg = message(identifier, digest);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing. OpenSSL also offers it as
    // a one-shot operation alone, so the whole message goes into a single EVP_DigestVerify call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1) {
        return refuse("cannot verify");
    }
    if (EVP_DigestVerify(ctx.get(), sig.signature.data(), sig.signature.size(),
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1) {
        return refuse("signature does not match the executable (modified after signing)");
    }
    return Ok{};
}

// Checks the bytes behind fd (read from its start) against the signature beside `path`.
Status verify_fd(int fd, const std::string& path, std::string_view identifier,
                 std::string_view public_key_pem, Clock::time_point deadline) {
    // The cheap tests come first: an oversized or unsigned executable is refused before up to 256
    // MB are read and hashed.
    if (auto s = check_executable(fd); !s) {
        return s.error();
    }
    auto sig = read_signature(signature_path(path));
    if (!sig) {
        return sig.error();
    }
    // hash_fd starts at the current offset, so without this a descriptor that was read before
    // would yield the digest of its tail.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return Error::from_errno("executable unreadable");
    }
    auto digest = hash_fd(fd, deadline);
    if (!digest) {
        return digest.error();
    }
    return verify_digest(*digest, *sig, identifier, public_key_pem);
}

// Device and inode together name a file, since inode numbers repeat across file systems. stat
// follows links, so the id is that of the link's target; nullopt when the path cannot be resolved.
std::optional<process::FileId> stat_id(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return process::FileId{st.st_dev, st.st_ino};
}

} // namespace

// Works on the text of the path alone. "/opt/X.app/Contents/MacOS/x" has the parent
// "/opt/X.app/Contents" and the last folder "MacOS", giving
// "/opt/X.app/Contents/_CodeSignature/x.sig". "/opt/bin/x" gives "/opt/bin/_CodeSignature/x.sig",
// and a bare "x" gives "./_CodeSignature/x.sig".
std::string signature_path(const std::string& executable) {
    auto slash = executable.rfind('/');
    std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    std::string name = slash == std::string::npos ? executable : executable.substr(slash + 1);
    auto up = folder.rfind('/');
    std::string parent = up == std::string::npos ? "" : folder.substr(0, up);
    std::string last = up == std::string::npos ? folder : folder.substr(up + 1);
    // The length test must come first: with a parent shorter than the 9 characters of "/Contents",
    // size() - 9 would wrap around and substr would throw.
    if (last == "MacOS" && parent.size() >= 9 && parent.substr(parent.size() - 9) == "/Contents") {
        return parent + "/_CodeSignature/" + name + ".sig";
    }
    return folder + "/_CodeSignature/" + name + ".sig";
}

Result<std::string> public_key_of(std::string_view private_key_pem) {
    auto key = load_key(private_key_pem, true);
    if (!key) {
        return key.error();
    }
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key->get()) != 1) {
        return Error{ENOMEM, "cannot write public key"};
    }
    // data points into memory the BIO owns and has no terminating NUL, so the text is copied by
    // length before bio is freed.
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(len));
}

Status sign_file(const std::string& executable, std::string_view identifier,
                 std::string_view private_key_pem) {
    // A newline would end the identifier line early, and parse_signature would read back a
    // different identifier than the one signed.
    if (identifier.empty() || identifier.find('\n') != std::string_view::npos) {
        return Error{EINVAL, "bad identifier"};
    }
    auto key = load_key(private_key_pem, true);
    if (!key) {
        return key.error();
    }
    UniqueFd fd(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return Error::from_errno("open " + executable);
    }
    // What no check would read is not signed either.
    if (auto s = check_executable(fd.get()); !s) {
        return Error{EFBIG, s.error().message};
    }
    // Signing has no time budget; the size cap still holds.
    auto digest = hash_fd(fd.get(), Clock::time_point::max());
    if (!digest) {
        return digest.error();
    }
    std::string msg = message(identifier, *digest);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // An Ed25519 signature is always 64 bytes. sig_len passes the room available and comes back as
    // the length written.
    std::array<unsigned char, 64> sig{};
    std::size_t sig_len = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &sig_len,
                       reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) != 1) {
        return Error{EINVAL, "signing failed"};
    }
    auto print = fingerprint(key->get());
    if (!print) {
        return print.error();
    }
    std::string path = signature_path(executable);
    std::string folder = path.substr(0, path.rfind('/'));
    // An existing folder is the normal case when signing again or when several executables share
    // it. Just the last level is created; its parent must exist.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return Error::from_errno("mkdir " + folder);
    }
    // Must stay readable by parse_signature. The fixed parts, the 64-digit fingerprint and the
    // 128-digit signature make 235 bytes, so a 20-character identifier gives 255, well under
    // kMaxSignatureFile.
    std::string text = std::string(kMagic) + "\nidentifier " + std::string(identifier) + "\nkey " +
                       *print + "\nsignature " + to_hex(sig.data(), sig_len) + "\n";
    // Written under a temporary name and then renamed, so a check running meanwhile finds the old
    // signature or the complete new one, not half a file. Being in the same folder keeps the
    // rename within one file system. The inner block closes the stream before the rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            return Error::from_errno("write " + tmp);
        }
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        return Error::from_errno("rename " + path);
    }
    return Ok{};
}

Status verify_file(const std::string& executable, std::string_view identifier,
                   std::string_view public_key_pem) {
    // With O_NONBLOCK, opening a named pipe returns at once instead of waiting for a writer, and
    // check_executable then refuses it.
    UniqueFd fd(::open(executable.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return refuse("executable unreadable: " + executable);
    }
    return verify_fd(fd.get(), executable, identifier, public_key_pem, Clock::now() + kCheckBudget);
}

Status verify_bytes(std::string_view bytes, std::string_view signature_text,
                    std::string_view identifier, std::string_view public_key_pem) {
    if (bytes.size() > kMaxExecutableBytes) {
        return too_large(bytes.size());
    }
    // "given" takes the place of a path in the error messages, as the text came from the caller.
    auto sig = parse_signature(signature_text, "given");
    if (!sig) {
        return sig.error();
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &len, EVP_sha256(), nullptr) != 1) {
        return Error{ENOMEM, "cannot hash"};
    }
    // The digest is passed raw, in the form hash_fd returns, because message expects those bytes.
    return verify_digest(std::string(reinterpret_cast<const char*>(md.data()), len), *sig,
                         identifier, public_key_pem);
}

Status verify_peer_executable(const process::ProcessRef& peer, const std::string& executable) {
    if (!peer.has_handle()) {
        return refuse("no process handle for the peer");
    }
    auto running = peer.executable_id();
    auto wanted = stat_id(executable);
    // Asked after the ids were read: a process still alive now was also there when its id was
    // taken.
    if (!peer.is_alive()) {
        return refuse("process has exited");
    }
    if (!running || !wanted || !(*running == *wanted)) {
        return refuse("peer does not run " + executable);
    }
    // Equal ids would also accept another hard link to the same file, so the reported path has to
    // equal `executable` character for character.
    auto link = peer.executable();
    if (!link || *link != executable) {
        return refuse("peer does not run " + executable);
    }
    return Ok{};
}

Status verify_peer_executable(const xpc::Peer& peer, const std::string& executable) {
    return verify_peer_executable(peer.process(), executable);
}

Status verify_peer(const process::ProcessRef& peer, std::string_view identifier,
                   std::string_view public_key_pem) {
    if (!peer.has_handle()) {
        return refuse("no process handle for the peer");
    }
    if (!peer.is_alive()) {
        return refuse("process has exited");
    }
    // The budget starts before the executable is opened, so the steps ahead of the hashing count
    // against it too.
    const auto deadline = Clock::now() + kCheckBudget;
    auto exe = peer.open_executable();
    if (!exe) {
        return refuse(exe.error().message);
    }
    // Linux appends this suffix to the link of a running executable whose file was unlinked. Such
    // a path no longer leads to the file, nor to the signature that belongs to it.
    if (exe->path.ends_with(" (deleted)")) {
        return refuse("executable was deleted or replaced: " + exe->path);
    }
    // Has to hold before verify_fd looks for the signature by path: in another mount namespace the
    // same path can mean a different file.
    if (auto s = peer.shares_namespaces(); !s) {
        return refuse(s.error().message);
    }
    if (auto s = peer.runs_only_roots_code(exe->id); !s) {
        return refuse(s.error().message);
    }
    if (auto s = verify_fd(exe->fd.get(), exe->path, identifier, public_key_pem, deadline); !s) {
        return s.error();
    }
    // Hashing can take seconds, in which the process may exit or exec another program. Comparing
    // with the id taken at the opening ties the verdict to what it runs now; without this, a
    // signed program could be checked and a different one accepted.
    auto now = peer.executable_id();
    if (!peer.is_alive() || !now || !(*now == exe->id)) {
        return refuse("process exited or changed its executable during the check");
    }
    return Ok{};
}

Status verify_peer(const xpc::Peer& peer, std::string_view identifier,
                   std::string_view public_key_pem) {
    return verify_peer(peer.process(), identifier, public_key_pem);
}

} // namespace cv::codesign
