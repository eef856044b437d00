# Warnings for every target of the project.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
if(VELNOR_WERROR)
  add_compile_options(-Werror)
endif()
# clang checks the lock contracts (platform/win32/thread_safety.h); a broken
# contract fails the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options(-Wthread-safety -Werror=thread-safety)
endif()
