// Named settings for a kind of comparison (--preset): seed patterns chosen from the input
// sizes, the hit criterion and the mutation rate it is derived from. An option given on
// the command line keeps its value whatever its place: the preset is applied once every
// option has been read and the inputs' sizes are known, and sets only what no option set.
// Without a preset nothing here changes a parameter.
//
// Thread rule: main thread only, before the search.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace velk {

// Forgets the chosen preset and the options given (start of a run, and tests).
void clear_preset_choice();

// Records that the option `short_form` (its short form, or its only form) was given.
void note_option_given(std::string_view short_form);

// Whether the option `short_form` was given (for the tests and the preset itself).
bool option_given(std::string_view short_form);

// --preset NAME: false when no preset has that name. The last --preset counts.
bool choose_preset(std::string_view name);

// The chosen preset's name, empty without one.
const std::string& chosen_preset();

// The names of the presets, for the option's error message: "fast or near".
std::string preset_names();

// Seed patterns of the preset `name` for `first_bases` searched in the first file against
// `second_bases`: the comma-separated -p argument. Empty when the preset is unknown.
std::string preset_patterns(std::string_view name, int64_t first_bases, int64_t second_bases);

// Applies the chosen preset to every setting no option gave; nothing without a preset.
void apply_chosen_preset(int64_t first_bases, int64_t second_bases);

// The --preset block of the usage screen.
void print_preset_usage(FILE* out);

}  // namespace velk
