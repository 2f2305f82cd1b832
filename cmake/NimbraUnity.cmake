# nimbra_unity_build(<target> <batch size>)
# Compiles the target's units in batches of <batch size>: the templates every unit instantiates
# (Qt, spdlog, fmt) are then made once a batch. A unit's file-local names (anonymous namespace,
# static) are seen by the units after it in its batch, where a name defined twice fails to compile
# and an overload from another unit can be called without a word; the test unity_names_<target>
# fails while two units of the target define the same file-local name.
find_package(Python3 COMPONENTS Interpreter REQUIRED)

function(nimbra_unity_build target batch)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    set(listing ${CMAKE_CURRENT_BINARY_DIR}/${target}_units.txt)
    file(GENERATE OUTPUT ${listing} CONTENT "$<JOIN:$<TARGET_PROPERTY:${target},SOURCES>,\n>\n")
    add_test(NAME unity_names_${target}
        COMMAND Python3::Interpreter ${NIMBRA_CMAKE_DIR}/unity_names.py ${listing}
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(unity_names_${target} PROPERTIES LABELS unit TIMEOUT 60)
endfunction()
