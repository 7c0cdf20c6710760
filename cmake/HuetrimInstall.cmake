# Where and how the installed files go: the standard GNU directories, and man pages compressed as Debian has them.
include(GNUInstallDirs)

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
