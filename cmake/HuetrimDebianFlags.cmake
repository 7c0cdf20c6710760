# Debian's build flags, as a Debian package of Huetrim is built with them: hardening (stack protector, fortified
# functions, full RELRO with immediate binding) from dpkg-buildflags. Its optimisation and debug information are
# left out: the project's own optimisation applies, and the packaged programs are stripped anyway.
find_program(HUETRIM_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

# huetrim_debian_flags(VAR FLAG): VAR = the flags dpkg-buildflags gives for FLAG, as a list.
function(huetrim_debian_flags var flag)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all "DEB_${flag}_MAINT_STRIP=-g -O2"
            "${HUETRIM_DPKG_BUILDFLAGS}" --get ${flag}
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${var} ${flags} PARENT_SCOPE)
endfunction()

huetrim_debian_flags(cppflags CPPFLAGS)
huetrim_debian_flags(cxxflags CXXFLAGS)
huetrim_debian_flags(ldflags LDFLAGS)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
message(STATUS "Debian build flags: ${cppflags} ${cxxflags}; linking: ${ldflags}")
