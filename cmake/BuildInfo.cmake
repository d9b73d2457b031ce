# Writes the build's commit, time, dirty flag, platform and builder into a generated header.
set(TONVESSEL_BUILDER "" CACHE STRING "Name of the build system shown in the build stamp (empty: cmake and the generator)")
set(TONVESSEL_DISTRIBUTION "Freeware" CACHE STRING "Distribution line shown under the build stamp")

function(tonvessel_add_build_info target)
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(builder "${TONVESSEL_BUILDER}")
    if(builder STREQUAL "")
        string(TOLOWER "cmake-${CMAKE_GENERATOR}" builder)
        string(REPLACE " " "-" builder "${builder}")
    endif()

    # Runs on every build; the script rewrites the header only when the source state changed.
    add_custom_target(tonvessel_build_info
        COMMAND ${CMAKE_COMMAND}
                -DOUT=${gen}/TonvesselBuildInfo.h
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -DOS=${CMAKE_SYSTEM_NAME}
                -DARCH=${CMAKE_SYSTEM_PROCESSOR}
                -DBUILDER=${builder}
                -DDISTRIBUTION=${TONVESSEL_DISTRIBUTION}
                -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
        BYPRODUCTS ${gen}/TonvesselBuildInfo.h
        COMMENT "Checking the build stamp"
        VERBATIM)

    add_dependencies(${target} tonvessel_build_info)
    target_include_directories(${target} PRIVATE ${gen})
endfunction()
