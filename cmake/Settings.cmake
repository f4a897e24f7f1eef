# The build settings of the product, in one place. Every other file reads them from the generated
# header (cv_settings) or from these variables; none repeats a value.
set(HelperLabel "com.clearvane.Vanedaemon" CACHE STRING "Label and Mach service name of the helper")
set(AppIdentifier "com.clearvane.Clearvane" CACHE STRING "Bundle identifier of the application")
set(ServiceBaseURL "https://www.clearvane.example" CACHE STRING "Base address of the vendor web service")
set(SupportEmail "support@clearvane.example" CACHE STRING "Support address shown to the user")
set(DaemonServerVersion "1.199" CACHE STRING "Helper version (\"DaemonServer Version\")")
# Signed into the helper as the CFBundleVersion of its embedded information list. Raise it with
# every release: the service manager installs no helper of a lower build number over one it has
# installed, whatever the version text says.
set(HelperBuildNumber "2" CACHE STRING "Build number of the helper, a whole number raised with every release")
if(NOT HelperBuildNumber MATCHES "^[0-9]+$")
    message(FATAL_ERROR "HelperBuildNumber must be a whole number: ${HelperBuildNumber}")
endif()
# The application's own authorization actions (resources/clearvane.policy.in): installing the
# helper, the administrator script, running removal instructions as root, and removing the helper
# for a caller who does not own the installed application.
set(BlessHelperAction "${AppIdentifier}.bless-helper" CACHE STRING "polkit action of the helper installation")
set(AdministratorScriptAction "${AppIdentifier}.administrator-script" CACHE STRING
    "polkit action of the administrator script")
set(RootInstructionsAction "${AppIdentifier}.removal-instructions" CACHE STRING
    "polkit action of running removal instructions as root")
set(RemoveOrphansAction "${AppIdentifier}.remove-orphans" CACHE STRING
    "polkit action of moving the system's leftovers of removed applications to root's Trash")
set(RemoveHelperAction "${AppIdentifier}.remove-helper" CACHE STRING
    "polkit action of the helper removing itself")
set(AppShortVersion "${PROJECT_VERSION}" CACHE STRING "CFBundleShortVersionString of the application")
set(AppReleaseYear "2026" CACHE STRING "Year of the release: the About window's version line and the copyright")
set(AppCopyright "Copyright © ${AppReleaseYear} Clearvane. All rights reserved." CACHE STRING
    "NSHumanReadableCopyright of the application")

# The host part of ServiceBaseURL, for the sandbox's name resolution and test certificate.
string(REGEX REPLACE "^https?://([^/:]+).*$" "\\1" ServiceHost "${ServiceBaseURL}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
    ${CMAKE_BINARY_DIR}/generated/cv/build_settings.h @ONLY)
add_library(cv_settings INTERFACE)
target_include_directories(cv_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# The team signing key: path of an Ed25519 private key (PEM) kept outside the repository. Empty:
# the build makes one in its own folder. Only its public half is built into the helper.
set(TeamSigningKey "" CACHE FILEPATH "Private key that signs the executables (PEM, Ed25519)")
include(${CMAKE_CURRENT_LIST_DIR}/../tools/sign/Signing.cmake)

# The sanitizer pass (tools/test): AddressSanitizer and UndefinedBehaviorSanitizer over everything
# built, any report fatal, so a test that trips one fails. tools/test builds and runs only the tests
# that run outside the sandbox world (target unit_tests): the world's services run as other users
# under their own supervisors, where a report would go unseen.
option(CLEARVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(CLEARVANE_SANITIZE)
    set(cv_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_compile_options(${cv_sanitize_flags})
    add_link_options(${cv_sanitize_flags})
endif()
