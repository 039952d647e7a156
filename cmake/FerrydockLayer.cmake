# ferrydock_layer(<target> <folder> [SOURCES <files...>] [BELOW <targets...>])
#
# One layer of the design notes' table as a static library. Its include root
# holds only its own folder (a link under the build tree), so "<folder>/x.h"
# resolves for this layer and the layers it links, and an include that runs
# up the table fails to build.
function(ferrydock_layer target folder)
    cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "SOURCES;BELOW")
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    add_library(${target} STATIC ${layer_SOURCES})
    target_compile_options(${target} PRIVATE ${ferrydock_product_warnings})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${layer_BELOW})
endfunction()
