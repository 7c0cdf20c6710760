#pragma once

namespace app {

// The help shown by the "*" label beside the tolerance slider.
inline constexpr const char* ToleranceHelpTitle = "Huetrim - Tolerance Help";

// Lines 1, 2, 5, 8 and 9 keep their trailing blank.
inline constexpr const char* ToleranceHelpText = "Tolerance determines how many \r\n"
                                                 "colors that are close to the selected \r\n"
                                                 "color to affect.\r\n"
                                                 "\r\n"
                                                 "A tolerance of 1 (default) affects \r\n"
                                                 "only the selected color.\r\n"
                                                 "\r\n"
                                                 "A higher tolerance affects all colors \r\n"
                                                 "close to the selected color, relative \r\n"
                                                 "to the value of the tolerance.";

} // namespace app
