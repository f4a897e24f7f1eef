/*
 * Copies one named section out of a 64-bit little-endian ELF image, held in memory or in a file.
 * Both kinds of input are wrapped in a Source, a function that hands out a checked byte range, so
 * find_section holds the one parser for both. It reads the header, then the section table, then
 * the names table, and last the section sought, checking each offset and size against the image
 * before it asks for the bytes. For files, section_of_open_file first makes sure that the
 * descriptor is a regular file.
 */
#include "platform/bundle/embedded.h"

#include "platform/base/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cv::bundle {
namespace {

// Real images have a few dozen sections and a names table of a few hundred bytes.
constexpr std::uint64_t kMaxSections = 4096;
constexpr std::uint64_t kMaxNamesTable = 1 << 16;
// O_NONBLOCK matters because the file type is only checked after the open, which could otherwise
// wait on a FIFO.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

// The bytes [offset, offset + size) of an image, or none when they are not all in it.
using Source = std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t size)>;

Error malformed(const std::string& why) {
    return Error{ENOEXEC, "not a usable executable image: " + why};
}

// Copies the bytes instead of casting the pointer, so alignment does not matter; T has to be a
// plain structure without pointers of its own.
template <typename T>
bool read_at(const Source& source, std::uint64_t offset, T* out) {
    const auto bytes = source(offset, sizeof(T));
    if (!bytes) {
        return false;
    }
    std::memcpy(out, bytes->data(), sizeof(T));
    return true;
}

Result<std::string> find_section(const Source& source, std::uint64_t image_size,
                                 std::string_view name, std::size_t max_bytes) {
    Elf64_Ehdr header{};
    if (!read_at(source, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return malformed("no ELF header");
    }
    // The fields are used just as they lie in the image, hence the fixed class and byte order. The
    // entry size must match because the table is stepped through by sizeof(Elf64_Shdr).
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr)) {
        return malformed("not a 64-bit little-endian image");
    }
    // The whole table lies inside the image, or the image is not taken at all.
    if (header.e_shoff > image_size ||
        (image_size - header.e_shoff) / sizeof(Elf64_Shdr) < header.e_shnum ||
        header.e_shnum > kMaxSections) {
        return malformed("section table outside the image");
    }
    // At most 4096 headers of 64 bytes, so this copy stays within 256 KiB.
    const auto table_bytes = source(header.e_shoff, header.e_shnum * sizeof(Elf64_Shdr));
    if (!table_bytes) {
        return malformed("section table outside the image");
    }
    auto section_header = [&](std::uint64_t index, Elf64_Shdr* out) {
        if (index >= header.e_shnum) {
            return false;
        }
        std::memcpy(out, table_bytes->data() + index * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
        return true;
    };
    Elf64_Shdr names{};
    // An image without section headers fails here too, since no index is below a count of 0.
    if (!section_header(header.e_shstrndx, &names) || names.sh_offset > image_size ||
        image_size - names.sh_offset < names.sh_size || names.sh_size > kMaxNamesTable) {
        return malformed("no section names");
    }
    const auto table = source(names.sh_offset, names.sh_size);
    if (!table) {
        return malformed("no section names");
    }
    for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section{};
        section_header(i, &section);
        // A section whose name lies outside the table is passed over; it does not spoil the image.
        if (section.sh_name >= table->size()) {
            continue;
        }
        const std::string_view rest = std::string_view(*table).substr(section.sh_name);
        // Without a closing NUL the name runs to the end of the table, as find then gives npos.
        const std::string_view section_name = rest.substr(0, rest.find('\0'));
        if (section_name != name) {
            continue;
        }
        // A SHT_NOBITS section takes no room in the file, so its offset and size describe no bytes
        // to copy. The first section of the name decides: a failure here is returned, and no later
        // one is tried.
        if (section.sh_type == SHT_NOBITS || section.sh_offset > image_size ||
            image_size - section.sh_offset < section.sh_size) {
            return malformed("section outside the image");
        }
        // Tested before the bytes are fetched, so an oversized section costs no memory.
        if (section.sh_size > max_bytes) {
            return Error{EFBIG, "section " + std::string(name) + " larger than it may be"};
        }
        if (auto bytes = source(section.sh_offset, section.sh_size)) {
            return std::move(*bytes);
        }
        return malformed("section outside the image");
    }
    return Error{ENOENT, "no section " + std::string(name)};
}

} // namespace

Result<std::string> embedded_section(std::string_view image, std::string_view name) {
    const Source source = [image](std::uint64_t offset,
                                  std::uint64_t size) -> std::optional<std::string> {
        if (offset > image.size() || image.size() - offset < size) {
            return std::nullopt;
        }
        return std::string(image.substr(offset, size));
    };
    // The image's own size as cap means no extra limit, as a section inside the image cannot be
    // larger.
    return find_section(source, image.size(), name, image.size());
}

namespace {

// Must be called straight after the open, because an invalid descriptor is explained from errno.
Result<std::string> section_of_open_file(const UniqueFd& fd, const std::string& path,
                                         std::string_view name, std::size_t max_bytes) {
    if (!fd.valid()) {
        return Error{errno, "cannot open " + path + ": " + std::strerror(errno)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return Error{errno, "cannot look at " + path + ": " + std::strerror(errno)};
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, path + " is no regular file"};
    }
    // The size is taken once: bytes added later are not seen, and a file that shrinks makes the
    // read below fail.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const Source source = [&](std::uint64_t offset,
                              std::uint64_t length) -> std::optional<std::string> {
        if (offset > size || size - offset < length) {
            return std::nullopt;
        }
        std::string bytes(length, '\0');
        std::size_t got = 0;
        // pread may return less than asked, so it goes on from what it has: 100 of 300 bytes read
        // leaves 200 at offset + 100. A length of 0 gives an empty string without a read.
        while (got < length) {
            const ssize_t n = ::pread(fd.get(), bytes.data() + got, length - got,
                                      static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return std::nullopt; // cut short while it was read
            }
            got += static_cast<std::size_t>(n);
        }
        return bytes;
    };
    return find_section(source, size, name, max_bytes);
}

} // namespace

Result<std::string> embedded_section_of_file(const std::string& path, std::string_view name,
                                             std::size_t max_bytes) {
    // Never blocking on a FIFO or device, never following a final link.
    const UniqueFd fd(::open(path.c_str(), kOpenFlags));
    return section_of_open_file(fd, path, name, max_bytes);
}

Result<std::string> embedded_section_of_file(const fs::Folder& folder, const std::string& relative,
                                             std::string_view name, std::size_t max_bytes) {
    // The relative path also serves as the name in error messages, so they do not tell which
    // folder it was opened from.
    const UniqueFd fd(::openat(folder.descriptor(), relative.c_str(), kOpenFlags));
    return section_of_open_file(fd, relative, name, max_bytes);
}

} // namespace cv::bundle
