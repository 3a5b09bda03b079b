# Run by CPack on the staged package before it is packed (CPACK_PRE_BUILD_SCRIPTS):
# every folder 0755. CPack makes the staging folders with the builder's umask
# and packs the modes it finds, so a umask of 077 would give folders that
# only root can enter. The installed files already have the modes that
# install() gives them (0644, 0755 for programs), whatever the umask.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(folders "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    list(APPEND folders "${entry}")
  endif()
endforeach()
file(CHMOD ${folders} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
