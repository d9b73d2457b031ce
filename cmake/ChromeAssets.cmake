# Converts the pinned typeface packages (fetched by scripts/fetch-fonts.sh) to TrueType and writes the
# chrome's asset source, with the logo, into the build tree.
if(DEFINED ENV{TONVESSEL_FONT_CACHE})
    set(_font_cache_default $ENV{TONVESSEL_FONT_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_font_cache_default $ENV{XDG_CACHE_HOME}/tonvessel/fonts)
else()
    set(_font_cache_default $ENV{HOME}/.cache/tonvessel/fonts)
endif()
set(TONVESSEL_FONT_CACHE ${_font_cache_default} CACHE PATH "Where scripts/fetch-fonts.sh keeps the typeface packages")
find_program(TONVESSEL_WOFF2_DECOMPRESS woff2_decompress)

function(tonvessel_add_chrome_assets target)
    set(root ${PROJECT_SOURCE_DIR})
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated/chrome)
    set(logo ${root}/resources/chrome/logo.svg)

    if(NOT TONVESSEL_WOFF2_DECOMPRESS)
        message(FATAL_ERROR "woff2_decompress not found: install the Debian package woff2 (bash scripts/install-deps.sh)")
    endif()

    file(STRINGS ${root}/tools/fonts/fonts.txt rows REGEX "^[^#]")
    set(font_args)
    set(ttfs)
    foreach(row IN LISTS rows)
        separate_arguments(fields UNIX_COMMAND "${row}")
        list(GET fields 0 package)
        list(GET fields 1 version)
        list(GET fields 2 file)
        list(GET fields 3 prefix)
        string(REPLACE "@fontsource/" "" short ${package})
        set(woff2 ${TONVESSEL_FONT_CACHE}/${short}-${version}/${file})
        if(NOT EXISTS ${woff2})
            message(FATAL_ERROR "The npm package ${package}@${version} is missing (no ${woff2}): "
                                "run bash scripts/install-deps.sh, which fetches it with npm, "
                                "or set TONVESSEL_FONT_CACHE to where it is")
        endif()
        set(ttf ${gen}/${prefix}.ttf)
        add_custom_command(
            OUTPUT ${ttf}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
            COMMAND ${CMAKE_COMMAND} -E copy ${woff2} ${gen}/${prefix}.woff2
            COMMAND ${TONVESSEL_WOFF2_DECOMPRESS} ${gen}/${prefix}.woff2
            DEPENDS ${woff2} ${root}/tools/fonts/fonts.txt
            COMMENT "Converting ${package} to TrueType"
            VERBATIM)
        list(APPEND font_args ${prefix}=${ttf})
        list(APPEND ttfs ${ttf})
    endforeach()

    add_custom_command(
        OUTPUT ${gen}/ChromeAssets.cpp
        COMMAND ${TONVESSEL_PYTHON} ${root}/tools/make_chrome_assets.py ${gen}/ChromeAssets.cpp ${logo} ${font_args}
        DEPENDS ${root}/tools/make_chrome_assets.py ${logo} ${ttfs}
        COMMENT "Writing the chrome assets"
        VERBATIM)

    target_sources(${target} PRIVATE ${gen}/ChromeAssets.cpp)
endfunction()
