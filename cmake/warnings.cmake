# One warning list for every target of the project.
add_library(diamond2_warnings INTERFACE)
if(MSVC)
  target_compile_options(diamond2_warnings INTERFACE /W4 $<$<BOOL:${DIAMOND2_WERROR}>:/WX>)
else()
  target_compile_options(diamond2_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wcast-qual
    $<$<BOOL:${DIAMOND2_WERROR}>:-Werror>)
endif()
