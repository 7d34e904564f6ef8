// Benchmark of the LP reader's core (scan, assembly) on texts laid out as
// dimod writes them: n variables (a third each Binary, Integer, Real), an
// objective over all of them with n quadratic terms, n constraints of five
// terms, lines broken near 80 characters. With a file argument it reads
// that file instead. Not a test: it prints wall times and throughput.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "translator/lp/lp_reader.hpp"
#include "translator/lp/lp_scan.hpp"
#include "quick.hpp"

using namespace orvane;

namespace {

/// The pieces joined (operator+ on literals trips GCC 12's -Wrestrict).
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view p : pieces) out += p;
    return out;
}

/// Appends `piece`, breaking the line first when it would pass 80 characters.
struct Writer {
    std::string text;
    // Characters on the current line so far. Text appended without put or end_line is not counted
    // here.
    std::size_t line = 0;
    void put(const std::string& piece) {
        // With 75 characters on the line, a piece of 5 would make 80, so it moves to a new line,
        // where the leading space makes the count 1 before it is added. A piece is never split, so
        // names and numbers stay whole.
        if (line + piece.size() > 79) {
            text += "\n ";
            line = 1;
        }
        text += piece;
        line += piece.size();
    }
    // Does no width check: the piece always stays on the current line, even past the limit. A
    // piece that starts with a line break first closes a line left open by put.
    void end_line(const std::string& piece) {
        text += piece;
        text += '\n';
        line = 0;
    }
};

// Needs n of at least 3, since the quadratic terms take a remainder by 2 * third. Whatever n / 3
// leaves over goes to the Real variables.
std::string dimod_like_text(std::size_t n) {
    std::mt19937_64 rng(5);
    const std::size_t third = n / 3;
    // The numbering restarts in each group. With n = 10,000 third is 3,333, so index 3,333 is n0,
    // 6,666 is r0 and 9,999 is r3333.
    auto name = [&](std::size_t i) {
        std::string text(1, i < third ? 'b' : i < 2 * third ? 'n' : 'r');
        text += std::to_string(i < third ? i : i < 2 * third ? i - third : i - 2 * third);
        return text;
    };
    auto coef = [&] {
        // Eighths from 0.125 to 124.875. The text is cut to six characters, not rounded:
        // 124.875000 becomes "124.87" and 0.125000 becomes "0.1250". The sign stands apart, before
        // the number.
        const double c = static_cast<double>(rng() % 999 + 1) / 8;
        std::string piece = rng() % 2 != 0 ? "- " : "+ ";
        piece += std::to_string(c).substr(0, 6);
        piece += ' ';
        return piece;
    };
    Writer w;
    w.end_line("Minimize");
    w.put(" obj: ");
    for (std::size_t i = 0; i < n; ++i) w.put(cat({coef(), name(i), " "}));
    w.put("+ [ ");
    // Elements of a braced list are evaluated from left to right, so the draws happen in a fixed
    // order and the text is the same with every compiler. The temporary strings live until cat has
    // returned, which keeps its views valid.
    for (std::size_t k = 0; k < n; ++k) w.put(cat({coef(), name(rng() % (2 * third)), " * ", name(rng() % (2 * third)), " "}));
    w.put("]/2 ");
    w.end_line("\n");
    w.end_line("Subject To ");
    for (std::size_t k = 0; k < n; ++k) {
        w.put(cat({" c", std::to_string(k), ": "}));
        for (int t = 0; t < 5; ++t) w.put(cat({coef(), name(rng() % n), " "}));
        // The relation cycles with k and the right side with k % 17: constraint 1 ends in " >=
        // 1.0", constraint 17 in " = 0.0".
        std::string right = k % 3 == 0 ? " <= " : k % 3 == 1 ? " >= " : " = ";
        right += std::to_string(k % 17);
        right += ".0";
        w.end_line(right);
    }
    w.end_line("\nBounds");
    // Binary variables get no bounds line; they are declared in their own section below.
    for (std::size_t i = third; i < n; ++i)
        w.end_line(i < 2 * third ? cat({" -10.0 <= ", name(i), " <= 100.0"}) : cat({" -5.5 <= ", name(i), " <= 1000000.0"}));
    w.end_line("\nBinary");
    for (std::size_t i = 0; i < third; ++i) w.put(cat({" ", name(i)}));
    w.end_line("\nGeneral");
    for (std::size_t i = third; i < 2 * third; ++i) w.put(cat({" ", name(i)}));
    w.text += "\nEnd";
    return w.text;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void run(const std::string& label, const std::string& text) {
    std::printf("-- %s (%.1f MB)\n", label.c_str(), static_cast<double>(text.size()) / 1e6);
    // Each step keeps its own shortest time, so the sum printed for both may combine different
    // rounds.
    double scan = 1e9, assemble = 1e9, drop = 1e9;
    for (int i = 0; i < bench::runs(3); ++i) {
        auto t0 = std::chrono::steady_clock::now();
        InterruptCheck check;
        auto sections = scan_lp_text(text, check);
        scan = std::min(scan, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        auto model = assemble_lp_model(*sections);
        assemble = std::min(assemble, seconds_since(t0));
        // A refused text ends the run before any rate is printed.
        if (!model) {
            std::printf("refused: %s\n", model.error().text.c_str());
            return;
        }
        t0 = std::chrono::steady_clock::now();
        { const Model dropped = std::move(*model); }
        drop = std::min(drop, seconds_since(t0));
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("%-30s %9.1f ms %9.1f MB/s\n", "scan", scan * 1e3, mb / scan);
    std::printf("%-30s %9.1f ms %9.1f MB/s\n", "assemble", assemble * 1e3, mb / assemble);
    std::printf("%-30s %9.1f ms %9.1f MB/s\n", "read_lp (scan + assemble)", (scan + assemble) * 1e3,
                mb / (scan + assemble));
    std::printf("%-30s %9.1f ms\n", "dropping the model", drop * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    // With a file, only that text is measured. Binary mode keeps its bytes as they are, so line
    // ends reach the scanner unchanged.
    if (argc > 1) {
        std::ifstream file(argv[1], std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        run(argv[1], content.str());
        return 0;
    }
    std::vector<std::size_t> sizes{10'000u, 100'000u, 1'000'000u};
    if (bench::quick()) sizes = {1'000u};
    for (const std::size_t n : sizes)
        run(std::to_string(n) + " variables and constraints", dimod_like_text(n));
    return 0;
}
