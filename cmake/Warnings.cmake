# One INTERFACE target carries the warning set; every target of ours links it.
add_library(cv_warnings INTERFACE)
target_compile_options(cv_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough
    -Wformat=2 -Wcast-qual)
if(CLEARVANE_WERROR)
    target_compile_options(cv_warnings INTERFACE -Werror)
endif()
