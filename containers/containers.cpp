#include "containers/containers.h"

#include "containers/apple_single.h"
#include "containers/archive.h"
#include "containers/binhex.h"
#include "containers/diskcopy.h"
#include "containers/hfs.h"

#include <array>
#include <utility>

namespace containers {
namespace {

// HFS is tried last: its mark is two bytes at 1024, which a file of another
// kind may hold by chance.
constexpr std::array<ContainerKind, 8> KINDS{{
    {"diskcopy", looksLikeDiskCopy, readDiskCopy},
    {"binhex", looksLikeBinHex, readBinHex},
    {"applesingle", looksLikeAppleSingle, readAppleSingle},
    {"appledouble", looksLikeAppleDouble, readAppleSingle},
    {"zip", looksLikeZip, readArchive},
    {"tar", looksLikeTar, readArchive},
    {"compressed", looksCompressed, readCompressed},
    {"hfs", looksLikeHfs, readHfs},
}};

class Walk {
public:
    Walk(const WalkVisitor& visit, const WalkLimits& limits) : visit_(visit), limits_(limits) {}

    // Reads the container `bytes`; throws Damaged as its reader does.
    void open(std::span<const std::uint8_t> bytes, const ContainerKind& kind,
              const std::vector<Link>& chain)
    {
        kind.read(bytes, [&](Found&& found) { return take(std::move(found), chain); });
    }

private:
    // A file a reader found: opened when it is a container, handed out
    // otherwise. False once the walk stops.
    [[nodiscard]] bool take(Found&& found, const std::vector<Link>& chain)
    {
        if (stopped_) {
            return false;
        }
        unpacked_ += found.file.dataFork.size();
        if (unpacked_ > limits_.bytes) {
            found.file.dataFork = std::vector<std::uint8_t>();
            found.error = "the files unpacked come to more than " +
                          std::to_string(limits_.bytes) + " bytes; the rest is not read";
            (void)handOut(std::move(found), chain);
            stopped_ = true;
            return false;
        }
        const ContainerKind* const inner =
            found.error.empty() ? containerKindOf(found.file.dataFork) : nullptr;
        if (inner == nullptr) {
            return handOut(std::move(found), chain);
        }
        if (chain.size() >= limits_.depth) {
            found.error = "containers nested deeper than " + std::to_string(limits_.depth) +
                          " are not opened";
            return handOut(std::move(found), chain);
        }
        std::vector<Link> innerChain = chain;
        innerChain.push_back({inner->name, found.file.path});
        const std::size_t before = handedOut_;
        try {
            open(found.file.dataFork, *inner, innerChain);
        } catch (const Damaged& error) {
            // A file whose first bytes only look like a container's, which
            // gave nothing, is handed out as the file it is.
            if (handedOut_ == before) {
                found.warning = std::string("looks like ") + inner->name +
                                " but is not read as one: " + error.what();
            } else {
                found.error = error.what();
            }
            return handOut(std::move(found), chain);
        }
        return !stopped_;
    }

    [[nodiscard]] bool handOut(Found&& found, const std::vector<Link>& chain)
    {
        ++handedOut_;
        if (!visit_(Walked{chain, std::move(found)})) {
            stopped_ = true;
        }
        return !stopped_;
    }

    const WalkVisitor& visit_;
    const WalkLimits& limits_;
    std::uint64_t unpacked_ = 0;
    std::size_t handedOut_ = 0;
    bool stopped_ = false;
};

} // namespace

std::span<const ContainerKind> containerKinds() noexcept
{
    return KINDS;
}

const ContainerKind* containerKindOf(std::span<const std::uint8_t> bytes) noexcept
{
    for (const ContainerKind& kind : KINDS) {
        if (kind.sniff(bytes)) {
            return &kind;
        }
    }
    return nullptr;
}

void walk(std::span<const std::uint8_t> bytes, const ContainerKind& kind,
          const WalkVisitor& visit, const WalkLimits& limits)
{
    Walk(visit, limits).open(bytes, kind, {{kind.name, ""}});
}

} // namespace containers
