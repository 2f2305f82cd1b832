# nimbra_generate_protos(<target> ROOT <dir> FILES <paths below ROOT...> [EXPORT_MACRO <name>])
# Runs protoc at build time for each file and adds the generated messages to <target>. The paths
# below ROOT are kept: they are the files' names in the descriptor pool and in imports.
# Only messages are generated, no service code. EXPORT_MACRO marks the generated classes,
# default instances and descriptor tables with that macro, so that a shared library built with
# hidden visibility still exports them; the macro must be defined wherever the headers are used.
function(nimbra_generate_protos target)
    cmake_parse_arguments(ARG "" "ROOT;EXPORT_MACRO" "FILES" ${ARGN})
    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/generated)
    file(MAKE_DIRECTORY ${out_dir})
    set(cpp_out ${out_dir})
    if(ARG_EXPORT_MACRO)
        set(cpp_out "dllexport_decl=${ARG_EXPORT_MACRO}:${out_dir}")
    endif()
    foreach(file ${ARG_FILES})
        string(REGEX REPLACE "\\.proto$" "" stem ${file})
        set(generated ${out_dir}/${stem}.pb.cc ${out_dir}/${stem}.pb.h)
        add_custom_command(
            OUTPUT ${generated}
            COMMAND protobuf::protoc --cpp_out=${cpp_out} -I ${ARG_ROOT} ${ARG_ROOT}/${file}
            DEPENDS ${ARG_ROOT}/${file} protobuf::protoc
            COMMENT "protoc ${file}"
            VERBATIM)
        set_source_files_properties(${generated} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
        target_sources(${target} PRIVATE ${generated})
    endforeach()
    target_include_directories(${target} PUBLIC ${out_dir})
    target_link_libraries(${target} PUBLIC protobuf::libprotobuf)
endfunction()
