# What ships, each file named once: the public headers and the users' documents, which the install
# rules put in place (src/CMakeLists.txt, cmake/install.cmake, cmake/debianPackage.cmake). It only
# sets variables, for a project or a script.

# The public headers, in include/.
set(DIAMOND2_PUBLIC_HEADERS diamond2.h diamond2_native.h diamond2.hpp diamond2_stream.hpp)

# The users' documents, by their paths in the tree, which are their paths where they are installed
# too, so that the links between them hold: the README, the licence and the pages of docs/.
set(DIAMOND2_DOCUMENTS README.md LICENSE docs/format.md docs/native.md docs/performance.md docs/tool.md
    docs/windows.md)
