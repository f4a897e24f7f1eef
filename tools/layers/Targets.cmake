# Included at the end of the top CMakeLists.txt, once every folder is configured.
#
# Every folder that has a CMakeLists.txt must be added by its parent: a folder left out would
# drop its targets and tests without a word. And BUILD/layers/targets.tsv lists each target with
# its folder and the libraries it links as written, for tools/check-layers.

function(cv_collect_folders dir out_dirs)
    set(dirs ${dir})
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        cv_collect_folders(${sub} below)
        list(APPEND dirs ${below})
    endforeach()
    set(${out_dirs} ${dirs} PARENT_SCOPE)
endfunction()

cv_collect_folders(${PROJECT_SOURCE_DIR} cv_added)

# Folders that are left out on purpose when an option turns them off.
set(cv_optional "")
if(NOT CLEARVANE_BUILD_TESTS)
    list(APPEND cv_optional tests tools/fixture tools/screenshots)
endif()
if(NOT CLEARVANE_BUILD_BENCH)
    list(APPEND cv_optional bench)
endif()

file(GLOB_RECURSE cv_lists RELATIVE ${PROJECT_SOURCE_DIR} LIST_DIRECTORIES false
    ${PROJECT_SOURCE_DIR}/platform/CMakeLists.txt ${PROJECT_SOURCE_DIR}/platform/*/CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/shared/*CMakeLists.txt ${PROJECT_SOURCE_DIR}/app/*CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/helper/*CMakeLists.txt ${PROJECT_SOURCE_DIR}/tools/*CMakeLists.txt
    ${PROJECT_SOURCE_DIR}/tests/*CMakeLists.txt ${PROJECT_SOURCE_DIR}/bench/*CMakeLists.txt)
foreach(list_file IN LISTS cv_lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    if(${PROJECT_SOURCE_DIR}/${folder} IN_LIST cv_added)
        continue()
    endif()
    # A project of its own (the fuzz build) is configured apart, not added.
    file(STRINGS ${PROJECT_SOURCE_DIR}/${list_file} own_project REGEX "^project\\(")
    if(own_project)
        continue()
    endif()
    set(skipped FALSE)
    foreach(optional IN LISTS cv_optional)
        if(folder STREQUAL optional OR folder MATCHES "^${optional}/")
            set(skipped TRUE)
        endif()
    endforeach()
    if(NOT skipped)
        message(FATAL_ERROR "${list_file} is not added by its parent folder's CMakeLists.txt")
    endif()
endforeach()

set(cv_rows "")
foreach(dir IN LISTS cv_added)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(folder STREQUAL "")
        set(folder ".")
    endif()
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "UTILITY")
            continue()
        endif()
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${target} LINK_LIBRARIES)
        endif()
        get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
        foreach(var links interface)
            if(NOT ${var})
                set(${var} "")
            endif()
        endforeach()
        string(APPEND cv_rows "${target}\t${type}\t${folder}\t${links}\t${interface}\n")
    endforeach()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/layers/targets.tsv "${cv_rows}")
