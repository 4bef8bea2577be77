# Embeds files as named resources with the same interface as JUCE's juce_add_binary_data
# (namespace BinaryData: one pointer and size per file, namedResourceList, originalFilenames,
# getNamedResource, getNamedResourceOriginalFilename), but the bytes go through the
# assembler's .incbin instead of C++ array literals. The knob film strips are tens of
# megabytes; as array literals they cost minutes of compile time and gigabytes of compiler
# memory, through .incbin they cost nothing.
#
# korvid_add_resources(<target> <files...>) makes a static library <target>.

set(KORVID_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(korvid_add_resources target)
    set(files ${ARGN})
    set(out "${CMAKE_CURRENT_BINARY_DIR}/korvid_resources_${target}")
    file(MAKE_DIRECTORY "${out}")
    set(list_file "${out}/input_file_list")
    string(REPLACE ";" "\n" lines "${files}")
    file(CONFIGURE OUTPUT "${list_file}" CONTENT "${lines}\n")

    set(generated "${out}/BinaryData.h" "${out}/BinaryDataTable.cpp" "${out}/BinaryDataBlobs.S")
    add_custom_command(OUTPUT ${generated}
        COMMAND "${CMAKE_COMMAND}" -DLIST_FILE=${list_file} -DOUT_DIR=${out}
                -P "${KORVID_RESOURCES_SCRIPT}"
        DEPENDS "${list_file}" "${KORVID_RESOURCES_SCRIPT}" ${files}
        COMMENT "Generating embedded resources for ${target}"
        VERBATIM)

    add_library(${target} STATIC ${generated})
    # .incbin is not seen by the dependency scanner: the blob object depends on every file.
    set_source_files_properties("${out}/BinaryDataBlobs.S" PROPERTIES OBJECT_DEPENDS "${files}")
    target_include_directories(${target} INTERFACE "${out}")
    target_compile_features(${target} PRIVATE cxx_std_17)
    target_compile_definitions(${target} INTERFACE JUCE_TARGET_HAS_BINARY_DATA=1)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# ------------------------------------------------------------------------------------------
# Script mode: write the header, the lookup table and the assembler file.

if(CMAKE_SCRIPT_MODE_FILE AND LIST_FILE AND OUT_DIR)
    cmake_policy(VERSION 3.22)
    file(STRINGS "${LIST_FILE}" files)

    # JUCE's identifier for a file: its name with spaces and dots made underscores, other
    # characters that cannot appear in an identifier dropped, '_' before a leading digit.
    set(names)
    set(header "/* Generated from the files under resources/: do not edit. */\n\n#pragma once\n\nnamespace BinaryData\n{\n")
    set(table "/* Generated from the files under resources/: do not edit. */\n\n#include \"BinaryData.h\"\n\n#include <cstring>\n\nextern \"C\"\n{\n")
    set(blobs "/* Generated from the files under resources/: do not edit. */\n\t.section .rodata.korvid_resources,\"a\",@progbits\n")
    set(pointers "")
    set(entries "")
    set(original "")
    set(index 0)
    foreach(path IN LISTS files)
        get_filename_component(base "${path}" NAME)
        string(REGEX REPLACE "[ .]" "_" id "${base}")
        string(REGEX REPLACE "[^A-Za-z0-9_]" "" id "${id}")
        if(id STREQUAL "")
            set(id "unknown")
        endif()
        if(id MATCHES "^[0-9]")
            set(id "_${id}")
        endif()
        # Two files with the same identifier get numbered like JUCE does.
        set(candidate "${id}")
        set(n 2)
        while(candidate IN_LIST names)
            set(candidate "${id}${n}")
            math(EXPR n "${n} + 1")
        endwhile()
        set(id "${candidate}")
        list(APPEND names "${id}")

        file(SIZE "${path}" size)
        string(REPLACE "\\" "\\\\" asm_path "${path}")
        string(REPLACE "\"" "\\\"" asm_path "${asm_path}")
        set(sym "korvid_resource_${index}")
        string(APPEND header "    extern const char*   ${id};\n    const int            ${id}Size = ${size};\n\n")
        string(APPEND table "    extern const char ${sym}[];\n")
        # Each file is followed by a zero byte, as JUCE does, so text can be read as a C string.
        string(APPEND blobs "\t.balign 16\n\t.globl ${sym}\n\t.hidden ${sym}\n\t.type ${sym}, @object\n${sym}:\n\t.incbin \"${asm_path}\"\n\t.byte 0\n\t.size ${sym}, . - ${sym}\n")
        string(APPEND pointers "const char* ${id} = ${sym};\n")
        string(APPEND entries "    { \"${id}\", ${sym}, ${size} },\n")
        string(REPLACE "\\" "\\\\" c_base "${base}")
        string(REPLACE "\"" "\\\"" c_base "${c_base}")
        string(APPEND original "    \"${c_base}\",\n")
        math(EXPR index "${index} + 1")
    endforeach()

    string(APPEND header "    // Number of elements in the namedResourceList and originalFileNames arrays.\n")
    string(APPEND header "    const int namedResourceListSize = ${index};\n\n")
    string(APPEND header "    // Points to the start of a list of resource names.\n    extern const char* namedResourceList[];\n\n")
    string(APPEND header "    // Points to the start of a list of resource filenames.\n    extern const char* originalFilenames[];\n\n")
    string(APPEND header "    // The data and size of the resource with this name (a null pointer and 0 when none has it).\n")
    string(APPEND header "    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n")
    string(APPEND header "    // The original file name of the resource with this name (a null pointer when none has it).\n")
    string(APPEND header "    const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n}\n")

    string(APPEND table "}\n\nnamespace BinaryData\n{\n\n${pointers}\n")
    string(APPEND table "namespace\n{\n    struct Entry\n    {\n        const char* name;\n        const char* data;\n        int size;\n    };\n\n")
    string(APPEND table "    const Entry entries[] = {\n${entries}        { nullptr, nullptr, 0 }\n    };\n}\n\n")
    set(names_c "")
    foreach(id IN LISTS names)
        string(APPEND names_c "    \"${id}\",\n")
    endforeach()
    string(APPEND table "const char* namedResourceList[] = {\n${names_c}    nullptr\n};\n\n")
    string(APPEND table "const char* originalFilenames[] = {\n${original}    nullptr\n};\n\n")
    string(APPEND table [=[
// Compared by name, not only by hash, so an unknown name can never return another file.
const char* getNamedResource (const char* resourceNameUTF8, int& numBytes)
{
    if (resourceNameUTF8 != nullptr)
        for (const auto* e = entries; e->name != nullptr; ++e)
            if (std::strcmp (e->name, resourceNameUTF8) == 0)
            {
                numBytes = e->size;
                return e->data;
            }

    numBytes = 0;
    return nullptr;
}

const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)
{
    if (resourceNameUTF8 != nullptr)
        for (int i = 0; i < namedResourceListSize; ++i)
            if (std::strcmp (namedResourceList[i], resourceNameUTF8) == 0)
                return originalFilenames[i];

    return nullptr;
}

} // namespace BinaryData
]=])
    string(APPEND blobs "\t.section .note.GNU-stack,\"\",@progbits\n")

    # Unchanged outputs keep their time stamps, so an edited image only re-assembles the blobs.
    foreach(pair "BinaryData.h;header" "BinaryDataTable.cpp;table" "BinaryDataBlobs.S;blobs")
        list(GET pair 0 name)
        list(GET pair 1 var)
        file(WRITE "${OUT_DIR}/${name}.tmp" "${${var}}")
        file(COPY_FILE "${OUT_DIR}/${name}.tmp" "${OUT_DIR}/${name}" ONLY_IF_DIFFERENT)
        file(REMOVE "${OUT_DIR}/${name}.tmp")
    endforeach()
endif()
