/*
 * Declares the helpers that format numbers as text and shorten paths.
 */
#ifndef __TOOLS_H_
#define __TOOLS_H_

#include <cstdint>
#include <string>

std::string value2str(int64_t value, bool hex = false, int chars = 0);
std::string float2str(double value, int precision = 0);
std::string CutDirectory(std::string name);

#endif
