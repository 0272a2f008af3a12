# coco_library(NAME SOURCES files... [LINKS libraries...] [PRIVATE_LINKS ...]):
# a static library of the project whose includes are checked against what it
# links. Each module's header belongs to the library that lists its source
# (or, for a header alone, the header itself); a source that includes a
# header of a project library it does not link, directly or through what it
# links, fails the build with the file and the header named. So a folder's
# dependencies are the ones its CMakeLists names, and an arrow that runs the
# wrong way (services/ into downloader/, serial/ into console/ without
# saying so) cannot slip in.
set(COCO_DEPENDENCY_TABLE ${CMAKE_BINARY_DIR}/coco_dependencies.cmake)
set_property(GLOBAL PROPERTY COCO_LIBRARIES "")

function(coco_library name)
  cmake_parse_arguments(arg "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  if(arg_PRIVATE_LINKS)
    target_link_libraries(${name} PRIVATE ${arg_PRIVATE_LINKS})
  endif()
  set(files "")
  foreach(source ${arg_SOURCES})
    get_filename_component(path ${source} ABSOLUTE)
    list(APPEND files ${path})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    if(NOT header STREQUAL path AND EXISTS ${header})
      list(APPEND files ${header})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES files)
  set_property(GLOBAL APPEND PROPERTY COCO_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY COCO_FILES_${name} ${files})
  set_property(GLOBAL PROPERTY COCO_DIRECT_LINKS_${name} ${arg_LINKS} ${arg_PRIVATE_LINKS})
endfunction()

# coco_interface(NAME LINKS libraries...): a name for several libraries.
function(coco_interface name)
  cmake_parse_arguments(arg "" "" "LINKS" ${ARGN})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${arg_LINKS})
  set_property(GLOBAL PROPERTY COCO_DIRECT_LINKS_${name} ${arg_LINKS})
endfunction()

function(_coco_reachable name out)
  set(seen "")
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo current)
    get_property(links GLOBAL PROPERTY COCO_DIRECT_LINKS_${current})
    foreach(link ${links})
      if(TARGET ${link} AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        list(APPEND todo ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Called once, after every folder: writes the table the build checks the
# includes against, and the target that checks them whenever a source
# changes.
function(coco_check_dependencies)
  get_property(libraries GLOBAL PROPERTY COCO_LIBRARIES)
  set(table "# Made by cmake/CocoLibrary.cmake: who owns each file, what each library may use.\n")
  set(all_files "")
  foreach(library ${libraries})
    get_property(files GLOBAL PROPERTY COCO_FILES_${library})
    _coco_reachable(${library} reachable)
    string(APPEND table "set(COCO_FILES_${library} \"${files}\")\n")
    string(APPEND table "set(COCO_MAY_USE_${library} \"${library};${reachable}\")\n")
    foreach(file ${files})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${file})
      string(MAKE_C_IDENTIFIER ${relative} key)
      string(APPEND table "set(COCO_OWNER_${key} ${library})\n")
    endforeach()
    list(APPEND all_files ${files})
  endforeach()
  string(APPEND table "set(COCO_LIBRARIES \"${libraries}\")\n")
  file(WRITE ${COCO_DEPENDENCY_TABLE} "${table}")
  set(stamp ${CMAKE_BINARY_DIR}/coco_dependencies.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${COCO_DEPENDENCY_TABLE} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckDependencies.cmake
    DEPENDS ${all_files} ${COCO_DEPENDENCY_TABLE} ${PROJECT_SOURCE_DIR}/cmake/CheckDependencies.cmake
    COMMENT "Checking that every library includes only what it links")
  add_custom_target(coco_dependencies ALL DEPENDS ${stamp})
  foreach(library ${libraries})
    add_dependencies(${library} coco_dependencies)
  endforeach()
endfunction()
