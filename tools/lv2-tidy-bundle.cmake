# Corrects the Turtle that JUCE 7.0.5's LV2 manifest helper writes into the bundle, so that
# lv2_validate finds it clean. Run after the helper: cmake -DBUNDLE=<folder>.lv2 -DHOMEPAGE=<url> -P
#  - parameters are lv2:Parameter, not ports: lv2:portProperty has no meaning on them;
#  - doap:maintainer and doap:release belong to a doap:Project, which an lv2:Plugin is not: they
#    move to the plug-in's lv2:project (hosts read the maker from there too), and the
#    maintainer's home page and mail box, which come out as empty relative URIs, are fixed;
#  - in the UI, ui:noUserResize is a feature and opts:interface is extension data, not the
#    other way round;
#  - the programs' preset property is used without being declared;
#  - the plug-in is an equaliser, and LV2 hosts file plug-ins by class.

function(read_ttl name out)
    if(NOT EXISTS "${BUNDLE}/${name}")
        message(FATAL_ERROR "${BUNDLE}/${name} is missing: did JUCE's LV2 helper run?")
    endif()
    file(READ "${BUNDLE}/${name}" text)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

read_ttl(dsp.ttl dsp)
string(REPLACE "\tlv2:portProperty lv2:enumeration , lv2:toggled ;\n" "" dsp "${dsp}")
if(NOT dsp MATCHES "\ta lv2:Plugin ;")
    message(FATAL_ERROR "no lv2:Plugin subject in ${BUNDLE}/dsp.ttl")
endif()
string(REPLACE "\ta lv2:Plugin ;" "\ta lv2:Plugin , lv2:EQPlugin ;" dsp "${dsp}")
string(REGEX MATCH "\tdoap:maintainer \\[\n[^]]*\t\\] ;\n\tdoap:release \\[\n[^]]*\t\\] ;\n" about_maker "${dsp}")
if(NOT about_maker)
    message(FATAL_ERROR "no doap:maintainer and doap:release in ${BUNDLE}/dsp.ttl")
endif()
string(REPLACE "${about_maker}" "\tlv2:project <${URI}:project> ;\n" dsp "${dsp}")
string(REGEX REPLACE ";\n$" ".\n" about_maker "${about_maker}")
string(APPEND dsp "\n<${URI}:project>\n\ta doap:Project ;\n\tdoap:name \"${NAME}\" ;\n${about_maker}")
string(REPLACE "\t\tfoaf:homepage <> ;\n" "\t\tfoaf:homepage <${HOMEPAGE}> ;\n" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
if(NOT dsp MATCHES "#Program>|:Program\n\ta rdf:Property")
    string(APPEND dsp "\n<${URI}:Program>\n\ta rdf:Property ;\n\trdfs:label \"Program\" ;\n\trdfs:range xsd:int .\n")
endif()
if(NOT dsp MATCHES "@prefix xsd:")
    string(PREPEND dsp "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n")
endif()
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

read_ttl(ui.ttl ui)
string(REPLACE "\t\topts:interface ,\n\t\tui:noUserResize ,\n" "\t\topts:interface ,\n" ui "${ui}")
string(REPLACE "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\topts:interface ,\n\t\topts:options ;"
               "\tlv2:optionalFeature\n\t\tui:resize ,\n\t\tui:noUserResize ,\n\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
