# korvo_embed_texts(<target> HEADER <include> NAMESPACE <ns> FILES <file> <symbol> ...)
#
# Compiles text files (shader sources) into <target>: each <file> becomes a
# generated C++ source defining `const korvo::ShaderText <ns>::<symbol>` with
# the file's bytes and byte length (plus a terminating zero not counted in the
# length). <include> is the header that declares the symbols. Nothing is read
# at run time; editing a file regenerates only its source.
set(KORVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake)

function(korvo_embed_texts target)
  cmake_parse_arguments(E "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  list(LENGTH E_FILES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "korvo_embed_texts: FILES takes pairs of <file> <symbol>")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET E_FILES ${i} file)
    list(GET E_FILES ${j} symbol)
    get_filename_component(input ${file} ABSOLUTE)
    # The parts a text may include (see embed_text.cmake) lie beside it.
    get_filename_component(folder ${input} DIRECTORY)
    file(GLOB parts CONFIGURE_DEPENDS ${folder}/*.hlsli)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
              -DHEADER=${E_HEADER} -DNAMESPACE=${E_NAMESPACE} -P ${KORVO_EMBED_SCRIPT}
      DEPENDS ${input} ${parts} ${KORVO_EMBED_SCRIPT}
      COMMENT "Embedding ${file}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()
