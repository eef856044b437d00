# How the tree is put together.
#
# Sources include each other by their path from the repository root
# ("platform/com/com.h"). That include directory is a usage requirement of
# velnor_source_root: the bottom libraries link it, every other target gets
# it from what it links, and a target that links nothing of ours sees none
# of our headers.
add_library(velnor_source_root INTERFACE)
target_include_directories(velnor_source_root INTERFACE ${PROJECT_SOURCE_DIR})

# Adds every child folder of the current one that has a CMakeLists.txt. A
# child with C++ sources but no CMakeLists.txt is a configure error, so a
# folder is never dropped without a word; folders of data only are passed over.
function(velnor_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      file(GLOB sources ${child}/*.cpp ${child}/*.h)
      if(sources)
        message(FATAL_ERROR "${child} holds sources but no CMakeLists.txt")
      endif()
    endif()
  endforeach()
endfunction()
