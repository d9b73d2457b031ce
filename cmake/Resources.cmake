# Synthesises the factory IRs and compiles every resource into a generated table.
set(TONVESSEL_PYTHON /usr/bin/python3 CACHE FILEPATH "Debian's python3, which has python3-numpy")

function(tonvessel_add_resources target)
    set(root ${PROJECT_SOURCE_DIR})
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(catalogue ${root}/resources/irs/catalogue.tsv)
    file(GLOB presets CONFIGURE_DEPENDS ${root}/resources/presets/*.tonvessel)
    list(SORT presets)

    add_custom_command(
        OUTPUT ${gen}/irs.stamp
        COMMAND ${TONVESSEL_PYTHON} ${root}/tools/make_factory_irs.py ${catalogue} ${gen}/irs
        COMMAND ${CMAKE_COMMAND} -E touch ${gen}/irs.stamp
        DEPENDS ${root}/tools/make_factory_irs.py ${catalogue}
        COMMENT "Synthesising factory IRs"
        VERBATIM)

    add_custom_command(
        OUTPUT ${gen}/ResourceTable.cpp
        COMMAND ${TONVESSEL_PYTHON} ${root}/tools/make_resource_table.py ${gen}/ResourceTable.cpp ${catalogue}
                ${gen}/irs ${presets}
        DEPENDS ${root}/tools/make_resource_table.py ${gen}/irs.stamp ${catalogue} ${presets}
        COMMENT "Writing the resource table"
        VERBATIM)

    target_sources(${target} PRIVATE ${gen}/ResourceTable.cpp)
endfunction()
