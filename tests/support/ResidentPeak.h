#pragma once

#include <fstream>
#include <string>

namespace dravo::test
{
/** A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when missing. */
inline long readStatusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (std::string (key).size()));

    return -1;
}

/** Linux: "5" into clear_refs resets the peak resident size (VmHWM) to the current one. */
inline void resetResidentPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** The most resident memory the process held above what it held when this was made (Linux:
    the high-water mark, reset at the start). Every thread's memory counts. Under a sanitizer,
    whose shadow memory and quarantine of freed blocks count too, or where the mark cannot be
    reset, it measures nothing (measures() is false). */
class ResidentPeak
{
public:
    ResidentPeak()
    {
        resetResidentPeak();
        base = readStatusKb ("VmRSS:");
        valid = base > 0 && readStatusKb ("VmHWM:") - base < 4096;
    }

    bool measures() const
    {
       #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return false;
       #else
        return valid;
       #endif
    }

    double addedMegabytes() const { return (double) (readStatusKb ("VmHWM:") - base) / 1024.0; }

private:
    long base = 0;
    bool valid = false;
};
} // namespace dravo::test
