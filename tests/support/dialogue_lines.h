// The sound dialogue's lines as the user sees them, written out here apart
// from the program's own tables: the card prompt, and the three prompts
// that follow it.
#pragma once

#include <string>
#include <vector>

// Leading spaces are part of each line and have to match the screen. Card n stands at index n + 1,
// after the blank line and the heading: choice 5, Sound Blaster 16, is index 6. `inline` gives all
// test sources that include this header one shared list instead of a copy each.
inline const std::vector<std::string> kCardPromptLines = {"",
                                                          " Select Sound Card: ",
                                                          "   1. Gravis Ultrasound",
                                                          "   2. Sound Blaster 1.0",
                                                          "   3. Sound Blaster 2.0",
                                                          "   4. Sound Blaster Pro",
                                                          "   5. Sound Blaster 16",
                                                          "   6. Pro Audio Spectrum"};

// Three prompts in one list, in the order they are asked: port, IRQ, DMA. The IRQ menu numbers are
// not the IRQs themselves, since choice 3 is IRQ 5 and choice 6 is IRQ 12, whereas the DMA prompt
// names the channels directly. Reordering lines here would change the order of the dialogue that a
// test expects.
inline const std::vector<std::string> kSettingPromptLines = {"",
                                                             " Select Base I/O Address 2?0h. ",
                                                             " Any other key for auto-detect.",
                                                             "",
                                                             " Select IRQ: ",
                                                             "   1. IRQ 2",
                                                             "   2. IRQ 3",
                                                             "   3. IRQ 5",
                                                             "   4. IRQ 7",
                                                             "   5. IRQ 11",
                                                             "   6. IRQ 12",
                                                             "   Any other key for auto-detect.",
                                                             "",
                                                             " Select DMA Channel (1/2/3/5)",
                                                             " Any other key for auto-detect."};
