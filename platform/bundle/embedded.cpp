/*
 * Finds a named section in an ELF image held in memory and returns a copy of its bytes.
 * embedded_section checks the header, then the section table, then the table of names, and only
 * then searches, because each step reads at offsets the one before it supplied.
 */
#include "platform/bundle/embedded.h"

#include <cstring>
#include <elf.h>

namespace cv::bundle {
namespace {

// Compares by subtraction, so a huge offset cannot wrap around: with 100 bytes and offset 60, 40
// are left, too few for a 64-byte header. memcpy is used because the offset may not be aligned for
// T.
template <typename T>
bool read_at(std::string_view image, std::uint64_t offset, T* out) {
    if (offset > image.size() || image.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(out, image.data() + offset, sizeof(T));
    return true;
}

Error malformed(const std::string& why) {
    return Error{ENOEXEC, "not a usable executable image: " + why};
}

} // namespace

Result<std::string> embedded_section(std::string_view image, std::string_view name) {
    Elf64_Ehdr header{};
    if (!read_at(image, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return malformed("no ELF header");
    }
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr)) {
        return malformed("not a 64-bit little-endian image");
    }
    // The whole table lies inside the image, or the image is not taken at all.
    if (header.e_shoff > image.size() ||
        (image.size() - header.e_shoff) / sizeof(Elf64_Shdr) < header.e_shnum) {
        return malformed("section table outside the image");
    }
    auto section_header = [&](std::uint64_t index, Elf64_Shdr* out) {
        return index < header.e_shnum &&
               read_at(image, header.e_shoff + index * sizeof(Elf64_Shdr), out);
    };
    Elf64_Shdr names{};
    if (!section_header(header.e_shstrndx, &names) || names.sh_offset > image.size() ||
        image.size() - names.sh_offset < names.sh_size) {
        return malformed("no section names");
    }
    const std::string_view table = image.substr(names.sh_offset, names.sh_size);
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        if (!section_header(i, &section)) {
            return malformed("section table outside the image");
        }
        // A section whose name lies outside the table is passed over; it does not spoil the image.
        if (section.sh_name >= table.size()) {
            continue;
        }
        const std::string_view rest = table.substr(section.sh_name);
        const std::string_view section_name = rest.substr(0, rest.find('\0'));
        if (section_name != name) {
            continue;
        }
        // SHT_NOBITS sections, such as .bss, occupy no bytes in the file, so there is nothing to
        // return.
        if (section.sh_type == SHT_NOBITS || section.sh_offset > image.size() ||
            image.size() - section.sh_offset < section.sh_size) {
            return malformed("section outside the image");
        }
        return std::string(image.substr(section.sh_offset, section.sh_size));
    }
    return Error{ENOENT, "no section " + std::string(name)};
}

} // namespace cv::bundle
