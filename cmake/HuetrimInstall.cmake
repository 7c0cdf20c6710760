# Where and how the installed files go: the standard GNU directories, and man pages compressed as Debian has them.
include(GNUInstallDirs)

# The folder of the package's private libraries (huetrim-batch's whole program): Debian's folder of the machine's
# architecture, as libraries go in a package, even where the prefix is not /usr.
if(CMAKE_INSTALL_LIBDIR STREQUAL "lib" AND CMAKE_LIBRARY_ARCHITECTURE)
    set(HUETRIM_INSTALL_PRIVATE_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/huetrim")
else()
    set(HUETRIM_INSTALL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/huetrim")
endif()

# Who answers for the package, named in its control file and its changelog.
set(HUETRIM_MAINTAINER "Huetrim developers <maintainers@users.noreply.c-seed-ca94179c.example>")

# huetrim_install_man_page(PAGE): installs the man page PAGE (a file such as huetrim.1 in the current source
# folder; the extension is its section) with @PROJECT_VERSION@ filled in, gzip-compressed into man/manN.
function(huetrim_install_man_page page)
    get_filename_component(name "${page}" NAME)
    string(REGEX MATCH "[0-9]$" section "${name}")
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    configure_file("${page}" "${out}" @ONLY)
    # -n leaves the name and time out of the archive, so the same page always gives the same bytes.
    add_custom_command(OUTPUT "${out}.gz"
        COMMAND gzip -9nkf "${out}"
        DEPENDS "${out}"
        VERBATIM)
    add_custom_target(man_${name} ALL DEPENDS "${out}.gz")
    install(FILES "${out}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
