# Code signing at build time. Included from cmake/Settings.cmake so that every folder can sign its
# executables; reads the TeamSigningKey setting.
#
#   cv_team_key            INTERFACE target with "cv/team_key.h": cv::settings::TeamPublicKey (PEM)
#   CV_TEAM_PUBLIC_KEY_FILE  the same public key as a PEM file
#   cv-sign                the signing tool
#   cv_sign_executable(target identifier)
#                          signs the target's file after each link, beside it (codesign.h says
#                          where); a copy placed elsewhere, e.g. into a bundle, is signed again
#                          there with cv-sign.

find_program(CV_OPENSSL openssl REQUIRED)

if(TeamSigningKey)
    set(CV_TEAM_SIGNING_KEY "${TeamSigningKey}")
    if(NOT EXISTS "${CV_TEAM_SIGNING_KEY}")
        message(FATAL_ERROR "TeamSigningKey: no such file: ${CV_TEAM_SIGNING_KEY}")
    endif()
else()
    # A key of this build folder only; it never leaves the build folder.
    set(CV_TEAM_SIGNING_KEY "${CMAKE_BINARY_DIR}/signing/team_key.pem")
    if(NOT EXISTS "${CV_TEAM_SIGNING_KEY}")
        file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/signing")
        execute_process(COMMAND ${CV_OPENSSL} genpkey -algorithm ED25519 -out "${CV_TEAM_SIGNING_KEY}"
            RESULT_VARIABLE rc ERROR_VARIABLE err)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "cannot make a signing key: ${err}")
        endif()
        file(CHMOD "${CV_TEAM_SIGNING_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
    endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CV_TEAM_SIGNING_KEY}")

execute_process(COMMAND ${CV_OPENSSL} pkey -in "${CV_TEAM_SIGNING_KEY}" -pubout
    OUTPUT_VARIABLE CV_TEAM_PUBLIC_KEY RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "TeamSigningKey is not a usable private key: ${err}")
endif()
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/cv/team_key.h" CONTENT
"// Generated from the team signing key; only the public half is here.
#pragma once

namespace cv::settings {

inline constexpr const char* TeamPublicKey = R\"(${CV_TEAM_PUBLIC_KEY})\";

} // namespace cv::settings
")
# The public half as a file too, for the world's service manager, which trusts it as the system
# trusts its signing authority.
set(CV_TEAM_PUBLIC_KEY_FILE "${CMAKE_BINARY_DIR}/signing/team_key.pub.pem")
file(CONFIGURE OUTPUT "${CV_TEAM_PUBLIC_KEY_FILE}" CONTENT "${CV_TEAM_PUBLIC_KEY}")
add_library(cv_team_key INTERFACE)
target_include_directories(cv_team_key INTERFACE ${CMAKE_BINARY_DIR}/generated)

add_executable(cv-sign ${CMAKE_CURRENT_LIST_DIR}/cv_sign.cpp)
target_link_libraries(cv-sign PRIVATE platform_codesign cv_warnings)
set_target_properties(cv-sign PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools/sign)

function(cv_sign_executable target identifier)
    add_dependencies(${target} cv-sign)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND cv-sign --key "${CV_TEAM_SIGNING_KEY}" --identifier "${identifier}"
            "$<TARGET_FILE:${target}>"
        COMMENT "Signing ${target} as ${identifier}"
        VERBATIM)
endfunction()
