# Run after JUCE's helper has written an LV2 bundle's description (cmake -DTTL=<dsp.ttl> -P this):
# - the plug-in is an effect that analyses its input (JUCE writes the bare lv2:Plugin for every
#   plug-in that is not an instrument, which hosts cannot file among a track's effects);
# - the maintainer has no e-mail address: JUCE writes an empty mailbox, which hosts read as the
#   bundle's own file path;
# - the bundle's one preset (the plug-in's one program, which has no name) is listed by hosts
#   under its label: JUCE writes the program's empty name, so it gets the label "Default".
if (NOT EXISTS "${TTL}")
    message (FATAL_ERROR "no LV2 description at ${TTL}")
endif()

file (READ "${TTL}" text)
string (REPLACE "\ta lv2:Plugin ;\n" "\ta lv2:Plugin , lv2:AnalyserPlugin ;\n" text "${text}")
string (REPLACE "\t\tfoaf:mbox <> ;\n" "" text "${text}")
file (WRITE "${TTL}" "${text}")

get_filename_component (bundle "${TTL}" DIRECTORY)
set (manifest "${bundle}/manifest.ttl")

if (NOT EXISTS "${manifest}")
    message (FATAL_ERROR "no LV2 manifest at ${manifest}")
endif()

file (READ "${manifest}" text)
string (REPLACE "\ta pset:Preset ;\n\tlv2:appliesTo <https://zentrafold.example/plugins/groovekiln> ;\n\trdfs:label \"\" ;\n"
                "\ta pset:Preset ;\n\tlv2:appliesTo <https://zentrafold.example/plugins/groovekiln> ;\n\trdfs:label \"Default\" ;\n"
                text "${text}")
file (WRITE "${manifest}" "${text}")
