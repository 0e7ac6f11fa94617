// Shared libraries the program loads at run time: the filter module, and
// the image libraries, each loaded by name when a file needs it rather than
// linked. Linked, each would cost every start of the program its dynamic
// linking, PBM conversions included, which use none of them; loaded, a
// library that is missing, or lacks a function, fails the files that need
// it and no other.
//
// Each image library has a table of the functions its reader or writer
// calls, typed by the library's own declarations (decltype(&::name)) and
// filled by ImageLibrary::find; the headers' macros and inline wrappers that
// pass the header's version or sizes to the library are written out through
// the table.
#ifndef CLI_SHARED_LIBRARY_H
#define CLI_SHARED_LIBRARY_H

#include <stdexcept>
#include <string>

#include "cli/readers/input_file.h"

namespace cli {

// A dlopen handle, closed when the owner goes.
class SharedLibrary {
public:
    // Whether closing unloads the library, or it stays loaded for the rest
    // of the process (RTLD_NODELETE), so that later opens only count it.
    enum class Lifetime { owner, process };

    // Loads `name`, a path or a name the loader searches for. Throws
    // std::runtime_error with the loader's reason.
    SharedLibrary(const std::string& name, Lifetime lifetime);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    // The address of an exported symbol, null when there is none.
    [[nodiscard]] void* symbol(const char* name) const noexcept;
    [[nodiscard]] const std::string& name() const noexcept { return name_; }

    // The symbol `name` of the library `soname` while some owner holds it
    // loaded, for a callback to which the library passes no pointer of the
    // program's; null when it is not loaded.
    [[nodiscard]] static void* loadedSymbol(const char* soname, const char* name) noexcept;

private:
    std::string name_;
    void* handle_;
};

// An image library, loaded for one format's files and kept loaded, so that
// a batch of them binds it once.
class ImageLibrary {
public:
    // Throws std::runtime_error "<format> support needs <soname>: why" when
    // the library cannot be loaded.
    ImageLibrary(const char* format, const char* soname);

    // Sets `function` to the library's function `name`; throws as the
    // constructor does when it has none.
    template <typename Function> void find(Function& function, const char* name) const
    {
        function = reinterpret_cast<Function>(symbol(name));
    }

private:
    [[nodiscard]] static SharedLibrary open(const char* format, const char* soname);
    [[nodiscard]] void* symbol(const char* name) const;

    const char* format_;
    SharedLibrary library_;
};

// The table `Library` of functions for reading `file`; a library that
// cannot be loaded fails the file.
template <typename Library> [[nodiscard]] Library loadFor(const InputFile& file)
{
    try {
        return Library();
    } catch (const std::runtime_error& error) {
        file.fail(error.what());
    }
}

} // namespace cli

#endif // CLI_SHARED_LIBRARY_H
