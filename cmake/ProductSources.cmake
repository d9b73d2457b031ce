# Every product source under the Layout folders goes into the one static library.
function(tonvessel_add_product_sources target)
    set(root ${PROJECT_SOURCE_DIR})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${root}/plugin/*.cpp ${root}/plugin/*.h
        ${root}/dsp/*.cpp ${root}/dsp/*.h
        ${root}/state/*.cpp ${root}/state/*.h
        ${root}/appkit/*.cpp ${root}/appkit/*.h
        ${root}/editor/*.cpp ${root}/editor/*.h
        ${root}/resources/*.cpp ${root}/resources/*.h)
    target_sources(${target} PRIVATE ${sources})
endfunction()
