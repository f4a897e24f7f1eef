/*
 * Makes test fixtures on disk and in memory, and runs shell commands. The builders of ELF, PNG,
 * icns and entitlement data return strings and touch no file, while write_file puts content on
 * disk with its parent folders and mode. make_bundle assembles a bundle from such pieces as its
 * BundleSpec asks, and the pane and app builders fill in a spec and hand it on. A builder that
 * writes to disk returns its first failure and leaves in place what it had made by then.
 */
#include "tests/support/fixture.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace cv::test {

namespace fs = std::filesystem;

// Aborts rather than returning a result, so a caller can't overlook the refusal and go on to its
// first write.
void require_world() {
    struct stat st {};
    if (::lstat("/.clearvane-world", &st) != 0) {
        std::fputs("This test changes fixed macOS paths and runs only inside the sandbox world "
                   "(tools/sandbox); refusing to run on the host.\n",
                   stderr);
        std::abort();
    }
}

// Positions count from the start of the file, behind the 64-byte ELF header. One section ".a" of 3
// bytes gives 14 bytes of names, so the body is 3 + 14 = 17, padded to 24; the section table then
// starts at 64 + 24 = 88 with 3 entries, the names table being entry 2.
std::string
elf_image_with_sections(const std::vector<std::pair<std::string, std::string>>& sections) {
    // Header, the sections' bytes, the names table, then the section table: null, each, names.
    std::string names(1, '\0');
    std::string body;
    std::vector<Elf64_Shdr> table(1);
    for (const auto& [name, bytes] : sections) {
        Elf64_Shdr h{};
        // The name's offset is read before the name is appended; the first is 1, since offset 0
        // holds the empty name of the null section.
        h.sh_name = static_cast<Elf64_Word>(names.size());
        h.sh_type = SHT_PROGBITS;
        h.sh_offset = sizeof(Elf64_Ehdr) + body.size();
        h.sh_size = bytes.size();
        h.sh_addralign = 1;
        names += name + '\0';
        body += bytes;
        table.push_back(h);
    }
    Elf64_Shdr strtab{};
    strtab.sh_name = static_cast<Elf64_Word>(names.size());
    names += std::string(".shstrtab") + '\0';
    strtab.sh_type = SHT_STRTAB;
    strtab.sh_offset = sizeof(Elf64_Ehdr) + body.size();
    strtab.sh_size = names.size();
    strtab.sh_addralign = 1;
    body += names;
    table.push_back(strtab);
    // The ELF header is 64 bytes long, so a body that is a multiple of 8 puts the section table on
    // the 8-byte boundary its fields need.
    while (body.size() % 8 != 0) {
        body += '\0';
    }
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shoff = sizeof(Elf64_Ehdr) + body.size();
    header.e_shnum = static_cast<Elf64_Half>(table.size());
    header.e_shstrndx = static_cast<Elf64_Half>(table.size() - 1);
    std::string image(reinterpret_cast<const char*>(&header), sizeof header);
    image += body;
    image.append(reinterpret_cast<const char*>(table.data()), table.size() * sizeof(Elf64_Shdr));
    return image;
}

std::string entitlements_xml(const std::vector<std::string>& application_groups) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "com.apple.security.app-sandbox", plist_new_bool(1));
    plist_t groups = plist_new_array();
    for (const std::string& group : application_groups) {
        plist_array_append_item(groups, plist_new_string(group.c_str()));
    }
    plist_dict_set_item(dict, "com.apple.security.application-groups", groups);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &xml, &length);
    std::string out(xml, length);
    plist_to_xml_free(xml);
    plist_free(dict);
    return out;
}

PlistNode PlistNode::strings(const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const auto& v : values)
        plist_array_append_item(array, plist_new_string(v.c_str()));
    return PlistNode(array);
}

namespace {

cv::Status make_dirs(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
        return cv::Error{ec.value(), "cannot make " + dir.string() + ": " + ec.message()};
    return cv::Ok{};
}

// An empty result means libplist gave no data; make_bundle turns that into an error.
std::string serialise(plist_t dict, bool binary) {
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    std::string out = data ? std::string(data, length) : std::string();
    if (binary)
        plist_to_bin_free(data);
    else
        plist_to_xml_free(data);
    return out;
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        // Goes through unsigned char because a byte such as 0x89 can be negative as a char and
        // would then flip the upper 24 bits as well.
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_be32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFFu));
}

// The length counts the data alone, while the checksum covers type and data: IEND has length 0 but
// still a checksum over its four letters.
void png_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_be32(out, crc32(body));
}

} // namespace

std::string png_bytes() {
    constexpr uint32_t side = 16;
    std::string header;
    put_be32(header, side);
    put_be32(header, side);
    header += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace

    // One filter byte per row, then a gradient so the image is not blank.
    std::string raw;
    for (uint32_t y = 0; y < side; ++y) {
        raw.push_back('\0');
        for (uint32_t x = 0; x < side; ++x) {
            raw.push_back(static_cast<char>(x * 16));
            raw.push_back(static_cast<char>(y * 16));
            raw.push_back(static_cast<char>(0x80));
            raw.push_back(static_cast<char>(0xFF));
        }
    }
    // zlib stream with one stored block: small enough and needs no compressor.
    std::string z("\x78\x01\x01", 3);
    // 16 rows of 1 + 16 * 4 bytes make 1040, within the 65535 a stored block can hold. The length
    // goes low byte first, then its complement: 10 04 EF FB.
    const auto len = static_cast<uint16_t>(raw.size());
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(~len & 0xFF));
    z.push_back(static_cast<char>((~len >> 8) & 0xFF));
    z += raw;
    // Adler-32 of the uncompressed bytes, which closes the zlib stream and, unlike the block
    // length, goes out high byte first.
    uint32_t a = 1, b = 0;
    for (const char ch : raw) {
        a = (a + static_cast<unsigned char>(ch)) % 65521u;
        b = (b + a) % 65521u;
    }
    put_be32(z, (b << 16) | a);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    png_chunk(png, "IHDR", header);
    png_chunk(png, "IDAT", z);
    png_chunk(png, "IEND", "");
    return png;
}

std::string icns_bytes() {
    const std::string png = png_bytes();
    std::string entry = "icp4"; // 16x16, PNG data
    // The size includes the 8 bytes of type and size themselves, here and in the outer header.
    put_be32(entry, static_cast<uint32_t>(png.size() + 8));
    entry += png;
    std::string icns = "icns";
    put_be32(icns, static_cast<uint32_t>(entry.size() + 8));
    return icns + entry;
}

cv::Status write_file(const std::string& path, const std::string& content, mode_t mode) {
    const fs::path p(path);
    if (p.has_parent_path()) {
        if (auto s = make_dirs(p.parent_path()); !s)
            return s;
    }
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing before the check brings the final flush into it; a failed open or write leaves the
    // stream failed as well and ends in the same error.
    out.close();
    if (!out)
        return cv::Error{EIO, "cannot write " + path};
    // Sets the mode whatever the umask, and also on a file that was there before, which keeps its
    // old mode when truncated.
    if (::chmod(path.c_str(), mode) != 0)
        return cv::Error::from_errno("chmod " + path);
    return cv::Ok{};
}

cv::Status make_symlink(const std::string& target, const std::string& link) {
    const fs::path p(link);
    if (p.has_parent_path()) {
        if (auto s = make_dirs(p.parent_path()); !s)
            return s;
    }
    // Unlike write_file this doesn't replace: an existing entry at link is an error. The target
    // isn't looked up, so a dangling link can be made.
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return cv::Error::from_errno("symlink " + link);
    return cv::Ok{};
}

cv::Status make_alias_file(const std::string& path) {
    // The length is given because the text would otherwise end at its first zero byte.
    std::string content("book\0\0\0\0mark\0\0\0\0", 16);
    content += std::string(48, '\0'); // the rest of a bookmark header, left empty
    return write_file(path, content);
}

cv::Status make_bundle(const std::string& path, const BundleSpec& bundle_spec) {
    const fs::path root(path);
    const fs::path contents = root / "Contents";
    if (auto s = make_dirs(contents); !s)
        return s;

    if (bundle_spec.form == InfoForm::Raw) {
        if (auto s = write_file(contents / "Info.plist", bundle_spec.raw_info); !s)
            return s;
    } else if (bundle_spec.form != InfoForm::Absent) {
        plist_t dict = plist_new_dict();
        for (const auto& [key, value] : bundle_spec.strings)
            plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
        // Set after the strings, so a key in both lists ends up with the node's value. The
        // dictionary gets a copy, because it frees what it holds and the spec's node frees its
        // own.
        for (const auto& [key, node] : bundle_spec.nodes) {
            if (node.get())
                plist_dict_set_item(dict, key.c_str(), plist_copy(node.get()));
        }
        const std::string text = serialise(dict, bundle_spec.form == InfoForm::Binary);
        plist_free(dict);
        if (text.empty())
            return cv::Error{EINVAL, "libplist could not write the Info.plist of " + path};
        if (auto s = write_file(contents / "Info.plist", text); !s)
            return s;
    }

    if (bundle_spec.icon) {
        const auto bytes = bundle_spec.icon->bytes ? *bundle_spec.icon->bytes : icns_bytes();
        if (auto s = write_file(contents / "Resources" / bundle_spec.icon->file_name, bytes); !s)
            return s;
    }

    if (bundle_spec.executable) {
        const fs::path exe = contents / "MacOS" / bundle_spec.executable->name;
        if (bundle_spec.executable->copy_of) {
            if (auto s = make_dirs(exe.parent_path()); !s)
                return s;
            std::error_code ec;
            fs::copy_file(*bundle_spec.executable->copy_of, exe,
                          fs::copy_options::overwrite_existing, ec);
            if (ec)
                return cv::Error{ec.value(), "cannot copy " + *bundle_spec.executable->copy_of +
                                                 ": " + ec.message()};
            if (::chmod(exe.c_str(), 0755) != 0)
                return cv::Error::from_errno("chmod " + exe.string());
        } else if (auto s = write_file(exe, bundle_spec.executable->script, 0755); !s) {
            return s;
        }
    }

    // Comes last because making Contents changes the folder's own time.
    if (bundle_spec.modified) {
        const std::array<timespec, 2> times{timespec{*bundle_spec.modified, 0},
                                            timespec{*bundle_spec.modified, 0}};
        if (::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0)
            return cv::Error::from_errno("utimensat " + path);
    }
    return cv::Ok{};
}

cv::Status make_prefpane(const std::string& path, BundleSpec bundle_spec) {
    bool has_type = false;
    // Looks at the strings alone. A type given as a node still wins, since make_bundle sets the
    // nodes after the strings.
    for (const auto& entry : bundle_spec.strings)
        has_type = has_type || entry.first == "CFBundlePackageType";
    if (!has_type)
        bundle_spec.strings.emplace_back("CFBundlePackageType", "BNDL");
    return make_bundle(path, bundle_spec);
}

cv::Status make_app(const std::string& path, const std::string& name,
                    const std::string& identifier) {
    BundleSpec bundle_spec;
    bundle_spec.strings = {{"CFBundleName", name}, {"CFBundleIdentifier", identifier}};
    return make_bundle(path, bundle_spec);
}

// LC_ALL and LC_MESSAGES take precedence over LANG, so both have to go for lang to count. The
// constant result lets a static variable's initialiser make the call.
bool use_locale_environment(const char* lang) {
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", lang, 1);
    return true;
}

CommandOutcome run_command(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    std::string out;
    char buf[4096];
    // Reads to the end before pclose waits, so a command that writes more than the pipe holds
    // isn't left blocked.
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) {
        out.append(buf, n);
    }
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

} // namespace cv::test
