// The uninstall difficulty rating: traces of an application in the usual leftover locations,
// counted into a rank, and the rank's word and colour. Nothing is changed; every test only looks.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cv {

// A text colour: device RGB components, or the system's standard red.
struct UDColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool system_red = false;
    bool operator==(const UDColor&) const = default;
};

class lib_funs_UD {
public:
    static constexpr unsigned kSpecialRank = 255;

    // contents_path: the application's own Contents folder, where "Delete_Cml.txt" lies;
    // home: the current user's home folder.
    lib_funs_UD(std::string contents_path, std::string home);
    // The running application's Contents folder and the user's home.
    lib_funs_UD();

    // 255 when the removal database had instructions or the catalogue names the item; else
    // 1 + 2 x (location tests that found traces).
    unsigned fun_UD_GetRank(const std::string& path, const std::string& Str_AppName,
                            const std::string& Str_Publisher) const;
    // The special-removal catalogue (only the path's last component counts).
    bool fun_UD_IsSpecialRemove(const std::string& path, const std::string& Str_AppName,
                                const std::string& Str_Publisher) const;

    // The eighteen location tests, in the order the rank runs them.
    bool fun_UD_IsHaveLF_in_UsersShared(const std::string& path, const std::string& Str_AppName,
                                        const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_ApplicationSupport(const std::string& path,
                                               const std::string& Str_AppName,
                                               const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_HomeDir_ApplicationSupport(const std::string& path,
                                                       const std::string& Str_AppName,
                                                       const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_Preferences(const std::string& path, const std::string& Str_AppName,
                                        const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_HomeDir_Preferences(const std::string& path,
                                                const std::string& Str_AppName,
                                                const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_Receipts(const std::string& path, const std::string& Str_AppName,
                                     const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_Caches(const std::string& path, const std::string& Str_AppName,
                                   const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_Cookies(const std::string& path, const std::string& Str_AppName,
                                    const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_ApplictionState(const std::string& path, const std::string& Str_AppName,
                                            const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_Containers(const std::string& path, const std::string& Str_AppName,
                                       const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_GroupContainers(const std::string& path, const std::string& Str_AppName,
                                            const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_forPlist_in_Preferences(const std::string& path,
                                                 const std::string& Str_AppName,
                                                 const std::string& Str_Publisher) const;
    bool fun_UD_IsHaveLF_in_SFL(const std::string& path, const std::string& Str_AppName,
                                const std::string& Str_Publisher) const;
    // Tests 14 to 18: YES when the bundle's own Contents/<name> folder (Library, Frameworks,
    // PlugIns, XPCServices, Helpers) holds at least one item, links not followed. Such parts
    // (login items, launch services helpers, system extensions, plug-ins, embedded services and
    // helper tools) are what registers outside the bundle and is left behind when only the
    // bundle is thrown away. The path and name each test receives are those below.
    bool fun_UD_ISHavelf_in_DirEx_Library(const std::string& path, const std::string& Str_AppName,
                                          const std::string& Str_Publisher) const;
    bool fun_UD_ISHavelf_in_DirEx_Frameworks(const std::string& path,
                                             const std::string& Str_AppName,
                                             const std::string& Str_Publisher) const;
    bool fun_UD_ISHavelf_in_DirEx_Plugins(const std::string& path, const std::string& Str_AppName,
                                          const std::string& Str_Publisher) const;
    bool fun_UD_ISHavelf_in_DirEx_XPCServices(const std::string& path,
                                              const std::string& Str_AppName,
                                              const std::string& Str_Publisher) const;
    bool fun_UD_ISHavelf_in_DirEx_Helpers(const std::string& path, const std::string& Str_AppName,
                                          const std::string& Str_Publisher) const;

    // The word and colour shown for a rank.
    static const char* word_for_rank(unsigned rank);
    static UDColor color_for_rank(unsigned rank);
    // Why the rank gave its word, for the user: what was found, or why it is the highest.
    // has_instructions: the removal database's instructions lay beside the plan when it rated.
    static std::string reason_for_rank(unsigned rank, bool has_instructions);
    // The number of places the rating looks for traces in.
    static constexpr unsigned kRatedPlaces = 18;

    // The special-removal catalogue: whole bundle file names, and parts found anywhere in one.
    static std::span<const std::string_view> catalogue_whole_names();
    static std::span<const std::string_view> catalogue_name_parts();

private:
    std::string contents_path_;
    std::string home_;
};

} // namespace cv
