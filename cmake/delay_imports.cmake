# Import libraries that LLVM's linker can delay-load: MinGW-w64's own are
# GNU dlltool's, which it links as ordinary objects, so for each library
# named here the same exports are written again in the short form of
# Microsoft's import libraries (lld-link /lib), into FOLDER, where the link
# finds them first. Each export with no code of its own is data, and is
# written so.
function(torvil_delay_imports folder)
  find_program(TORVIL_LLD_LINK lld-link REQUIRED)
  file(MAKE_DIRECTORY ${folder})
  foreach(library IN LISTS ARGN)
    find_library(TORVIL_IMPORTS_${library} NAMES lib${library}.a REQUIRED NO_CACHE)
    execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${TORVIL_IMPORTS_${library}}
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "[ \n]I __imp_[^\n]+" imported "${symbols}")
    list(TRANSFORM imported REPLACE "^[ \n]I __imp_" "")
    list(SORT imported)
    list(REMOVE_DUPLICATES imported)
    set(def "LIBRARY ${library}.dll\nEXPORTS\n")
    foreach(name IN LISTS imported)
      if(symbols MATCHES "[ \n]T ${name}\n")
        string(APPEND def "${name}\n")
      else()
        string(APPEND def "${name} DATA\n")
      endif()
    endforeach()
    file(WRITE ${folder}/${library}.def "${def}")
    execute_process(COMMAND ${TORVIL_LLD_LINK} /lib /machine:x64 /def:${folder}/${library}.def
                            /out:${folder}/lib${library}.a
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()
