#pragma once

#include <fstream>
#include <string>

namespace dravo::test
{
/** The most resident memory the process held above what it held when this was made (Linux:
    the high-water mark, reset at the start). Every thread's memory counts. Under a sanitizer,
    whose shadow memory and quarantine of freed blocks count too, or where the mark cannot be
    reset, it measures nothing (measures() is false). */
class ResidentPeak
{
public:
    ResidentPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
        base = statusKb ("VmRSS:");
        valid = base > 0 && statusKb ("VmHWM:") - base < 4096;
    }

    bool measures() const
    {
       #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return false;
       #else
        return valid;
       #endif
    }

    double addedMegabytes() const { return (double) (statusKb ("VmHWM:") - base) / 1024.0; }

private:
    long base = 0;
    bool valid = false;

    static long statusKb (const char* key)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind (key, 0) == 0)
                return std::stol (line.substr (std::string (key).size()));

        return -1;
    }
};
} // namespace dravo::test
