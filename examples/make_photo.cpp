// make_photo OUT: renders a photo-like grey scene and writes it as a raw PGM
// of sRGB levels at OUT: a sky that brightens towards a hazy sun, with
// clouds; three spheres, matte and shiny, lit from the upper left and
// casting soft shadows on a checkered floor that recedes into haze. It has
// what dithers are judged by: smooth gradients from deep shadow to
// highlight, fine detail that shrinks towards the horizon, and hard edges.
// Each pixel averages 4 x 4 rays, in linear light.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int WIDTH = 256;
constexpr int HEIGHT = 320;
constexpr int SAMPLES = 4; // rays across and down each pixel

struct Vec {
    double x, y, z;
};
[[nodiscard]] Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
[[nodiscard]] Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
[[nodiscard]] Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
[[nodiscard]] double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
[[nodiscard]] Vec cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
[[nodiscard]] Vec unit(Vec a) { return a * (1 / std::sqrt(dot(a, a))); }

struct Sphere {
    Vec centre;
    double radius;
    double albedo;
    double shine; // share of light mirrored, the rest diffuse
};

constexpr std::array<Sphere, 3> SPHERES{{
    {{0.0, 1.0, 4.0}, 1.0, 0.75, 0.0},
    {{-1.9, 0.55, 3.0}, 0.55, 0.35, 0.5},
    {{1.7, 0.7, 2.6}, 0.7, 0.9, 0.15},
}};

const Vec SUN = unit({-0.7, 0.6, -0.45});
constexpr double SUN_SIZE = 0.06; // the sun's radius, in radians, for soft shadows

// Smooth value noise on a lattice hashed from its corners.
[[nodiscard]] double lattice(int x, int y)
{
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

[[nodiscard]] double noise(double x, double y)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int ix = static_cast<int>(fx);
    const int iy = static_cast<int>(fy);
    const double sx = (x - fx) * (x - fx) * (3 - 2 * (x - fx));
    const double sy = (y - fy) * (y - fy) * (3 - 2 * (y - fy));
    const auto across = [&](int row) {
        return lattice(ix, row) + (lattice(ix + 1, row) - lattice(ix, row)) * sx;
    };
    const double top = across(iy);
    const double bottom = across(iy + 1);
    return top + (bottom - top) * sy;
}

[[nodiscard]] double clouds(double x, double y)
{
    double sum = 0;
    double weight = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        sum += weight * noise(x, y);
        x *= 2.03;
        y *= 2.03;
        weight *= 0.5;
    }
    return sum;
}

struct Hit {
    double distance;
    Vec point;
    Vec normal;
    const Sphere* sphere; // null: the floor
};

[[nodiscard]] std::optional<Hit> trace(Vec origin, Vec direction)
{
    std::optional<Hit> nearest;
    for (const Sphere& sphere : SPHERES) {
        const Vec offset = origin - sphere.centre;
        const double b = dot(offset, direction);
        const double c = dot(offset, offset) - sphere.radius * sphere.radius;
        const double discriminant = b * b - c;
        if (discriminant < 0) {
            continue;
        }
        const double t = -b - std::sqrt(discriminant);
        if (t > 1e-6 && (!nearest || t < nearest->distance)) {
            const Vec point = origin + direction * t;
            nearest = Hit{t, point, unit(point - sphere.centre), &sphere};
        }
    }
    if (direction.y < 0) {
        const double t = -origin.y / direction.y;
        if (t > 1e-6 && (!nearest || t < nearest->distance)) {
            nearest = Hit{t, origin + direction * t, {0, 1, 0}, nullptr};
        }
    }
    return nearest;
}

[[nodiscard]] double sky(Vec direction)
{
    const double height = std::max(direction.y, 0.0);
    const double glow = std::pow(std::max(dot(direction, SUN), 0.0), 64);
    const double base = 0.55 - 0.35 * std::sqrt(height) + 0.45 * glow;
    if (height < 0.02) {
        return base;
    }
    // Clouds on a plane high above, thinning towards the horizon.
    const double along = 6 / height;
    const double cover = clouds(direction.x * along * 0.15 + 3, direction.z * along * 0.15);
    const double cloud = std::clamp((cover - 0.45) * 3, 0.0, 1.0) * std::min(1.0, height * 8);
    return base * (1 - cloud) + (0.85 + 0.1 * glow) * cloud;
}

// The share of the sun seen from a point: rays to a ring of points on its
// disc, so that shadows have a soft edge.
[[nodiscard]] double sunlight(Vec point, Vec normal)
{
    const Vec side = unit({SUN.z, 0, -SUN.x});
    const Vec up = cross(SUN, side);
    constexpr int RAYS = 8;
    int lit = 0;
    for (int k = 0; k < RAYS; ++k) {
        const double angle = 6.283185307179586 * k / RAYS;
        const Vec towards =
            unit(SUN + side * (SUN_SIZE * std::cos(angle)) + up * (SUN_SIZE * std::sin(angle)));
        lit += trace(point + normal * 1e-4, towards).has_value() ? 0 : 1;
    }
    return static_cast<double>(lit) / RAYS;
}

[[nodiscard]] double shade(Vec origin, Vec direction, int depth)
{
    const std::optional<Hit> hit = trace(origin, direction);
    if (!hit) {
        return sky(direction);
    }
    const double diffuse = std::max(dot(hit->normal, SUN), 0.0) * sunlight(hit->point, hit->normal);
    const double ambient = 0.12 + 0.1 * hit->normal.y;
    if (hit->sphere == nullptr) {
        const bool dark = (static_cast<int>(std::floor(hit->point.x)) +
                           static_cast<int>(std::floor(hit->point.z))) % 2 != 0;
        const double albedo = dark ? 0.12 : 0.7;
        const double light = albedo * (0.9 * diffuse + ambient);
        // Haze: far floor fades to the sky at the horizon.
        const double haze = 1 - std::exp(-hit->distance / 40);
        return light * (1 - haze) + sky({direction.x, 0.001, direction.z}) * haze;
    }
    const Sphere& sphere = *hit->sphere;
    double light = sphere.albedo * (1 - sphere.shine) * (0.9 * diffuse + ambient);
    const Vec mirrored = direction - hit->normal * (2 * dot(direction, hit->normal));
    if (sphere.shine > 0 && depth < 3) {
        light += sphere.shine * shade(hit->point + hit->normal * 1e-4, mirrored, depth + 1);
    }
    const double highlight = std::pow(std::max(dot(mirrored, SUN), 0.0), 80);
    light += 0.6 * highlight * sunlight(hit->point, hit->normal);
    return light;
}

[[nodiscard]] std::uint8_t srgbLevel(double light)
{
    light = std::clamp(light, 0.0, 1.0);
    const double encoded =
        light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(encoded * 255));
}

struct CloseFile {
    void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("Usage: make_photo OUT\nRenders the photo-like test scene and writes it as "
                   "the raw PGM file OUT.\n",
                   stderr);
        return 2;
    }
    const Vec eye{0.2, 1.35, -1.0};
    const Vec ahead = unit({-0.05, -0.2, 1});
    const Vec right = unit({ahead.z, 0, -ahead.x});
    const Vec up = unit(cross(ahead, right));
    const double field = 0.55; // half the width of the view at unit distance

    std::vector<std::uint8_t> levels(static_cast<std::size_t>(WIDTH) * HEIGHT);
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double sum = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const double u = ((x + (sx + 0.5) / SAMPLES) / WIDTH * 2 - 1) * field;
                    const double v =
                        (1 - (y + (sy + 0.5) / SAMPLES) / HEIGHT * 2) * field * HEIGHT / WIDTH;
                    sum += shade(eye, unit(ahead + right * u + up * v), 0);
                }
            }
            levels[static_cast<std::size_t>(y) * WIDTH + static_cast<std::size_t>(x)] =
                srgbLevel(sum / (SAMPLES * SAMPLES));
        }
    }

    const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(argv[1], "wb"));
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(file.get(), "P5\n%d %d\n255\n", WIDTH, HEIGHT);
    if (std::fwrite(levels.data(), 1, levels.size(), file.get()) != levels.size() ||
        std::fflush(file.get()) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
