/*
 * Renders expressions, constraints and whole models by driving a ModelWriter, which keeps the
 * layout and the first failure met. The write functions append to a writer that the caller
 * supplies, and they nest: a model writes its objective and its constraints through the same
 * expression code that the display functions use. A piece that fails leaves unusable text behind,
 * and only text_of and the debug functions turn the recorded failure into a returned error.
 */
#include "core/writer/model_text.hpp"

#include <array>
#include <optional>

#include "core/constraint/constraint.hpp"
#include "core/expression/expression_terms.hpp"
#include "core/text/float_text.hpp"

namespace orvane {
namespace {

/// The variable names of one group of terms: the environment is locked when
/// the first name is read and stays locked for the rest of the group. A
/// missing slot is noted on the writer, not raised under the lock.
class Names {
public:
    Names(const EnvHandle& env, ModelWriter& w) noexcept : env_(env), w_(w) {}

    void append(std::string& out, VarId id) {
        if (!guard_) guard_.emplace(env_.read());
        const Environment& env = **guard_;
        // With 3 slots, index 2 is the last that can be read and index 3 is noted. The term is
        // left without that name, and text_of drops the whole text once a failure is recorded.
        if (index_of(id) >= env.slot_count()) [[unlikely]] {
            w_.note_missing_variable("variable slot: " + index_out_of_bounds_text(env.slot_count(), index_of(id)));
            return;
        }
        out += env.slot(index_of(id)).name;
    }

private:
    const EnvHandle& env_;
    ModelWriter& w_;
    std::optional<EnvHandle::ReadGuard> guard_;
};

TextResult<std::string> text_of(ModelWriter&& w) {
    // This last check can itself record a failure, so it has to run before failure() is asked.
    w.finish_checks();
    if (w.failure()) return std::unexpected(*w.failure());
    return std::move(w).take();
}

}  // namespace

void write_higher_order_terms(ModelWriter& w, const Expression& e) {
    // The object lives until the function returns, so its lock is gone before write_expression
    // starts the next group, which locks for itself.
    Names names(expr::env(e), w);
    expr::for_each_higher_order(e, [&](std::span<const VarId> key, double coef) {
        w.term(coef, [&](std::string& out) {
            for (std::size_t k = 0; k < key.size(); ++k) {
                if (k > 0) out += " * ";
                names.append(out, key[k]);
            }
        });
    });
}

void write_quadratic_terms(ModelWriter& w, const Expression& e) {
    Names names(expr::env(e), w);
    expr::for_each_quadratic(e, [&](VarId row, VarId neighbour, double coef) {
        w.term(coef, [&](std::string& out) {
            names.append(out, row);
            out += " * ";
            names.append(out, neighbour);
        });
    });
}

void write_linear_terms(ModelWriter& w, const Expression& e) {
    Names names(expr::env(e), w);
    expr::for_each_linear_nonzero(e, [&](VarId id, double coef) {
        w.term(coef, [&](std::string& out) { names.append(out, id); });
    });
}

void write_expression(ModelWriter& w, const Expression& e) {
    if (expr::has_higher_order(e)) write_higher_order_terms(w, e);
    if (expr::has_quadratic(e)) write_quadratic_terms(w, e);
    // No test is needed first: without a nonzero coefficient the walk writes nothing and takes no
    // lock.
    write_linear_terms(w, e);
    // The constant has to come before end_expression(), because the flag reset there decides
    // whether it gets a separating space and a spaced sign.
    w.constant(expr::offset(e));
    w.end_expression();
}

void write_constraint(ModelWriter& w, const Constraint& c) {
    write_expression(w, *c.lhs);
    w.write_token(comparator_symbol(c.comparator));
    std::string rhs;
    text::append_plain_float(rhs, c.rhs);
    w.write(rhs);
}

void write_constraints(ModelWriter& w, const Constraints& cs) {
    bool first = true;
    cs.for_each([&](const std::string& key, const Constraint& c) {
        // Asked before the line break, so that a stopped writer adds neither the break nor the
        // key.
        if (!w.go_on()) return;
        if (!first) w.newline();
        first = false;
        w.write(key + ": ");
        // Indentation takes effect at the next line break, so the key stays at the outer column
        // and only the wrapped rest of its constraint moves in.
        w.indent_more();
        write_constraint(w, c);
        w.indent_less();
    });
}

namespace {

// The first Integer or Real variable writes the heading, so a model without one gets no empty
// section. The flag `any` also tells whether there is an indentation to undo. The environment
// stays locked for the whole block.
void write_bounds_block(ModelWriter& w, const Model& m) {
    auto env = m.environment.read();
    bool any = false;
    std::string number;
    // Every call overwrites the one shared buffer, so a returned text must be written before the
    // next bound is formatted.
    auto plain = [&](double v) -> const std::string& {
        number.clear();
        text::append_plain_float(number, v);
        return number;
    };
    env->for_each_live([&](std::size_t, const VariableRecord& r) {
        if (r.vtype != Vtype::Integer && r.vtype != Vtype::Real) return;
        if (!w.go_on()) return;
        if (!any) {
            w.newline();
            w.write("Bounds");
            w.indent_more();
            w.newline();
            any = true;
        } else {
            w.newline();
        }
        const Bound& lo = r.bounds.lower;
        const Bound& up = r.bounds.upper;
        // For x, bounds 0 and 5 give "0 <= x <= 5", the lower alone "0 <= x", the upper alone "x
        // <= 5", and neither "x unbounded".
        if (lo.is_some()) {
            w.write(plain(lo.raw()));
            w.write_token("<=");
            w.write(r.name);
            if (up.is_some()) {
                w.write_token("<=");
                w.write(plain(up.raw()));
            }
        } else if (up.is_some()) {
            w.write(r.name);
            w.write_token("<=");
            w.write(plain(up.raw()));
        } else {
            w.write(r.name);
            w.space();
            w.write("unbounded");
        }
    });
    if (any) w.indent_less();
}

void write_type_sections(ModelWriter& w, const Model& m) {
    // One list per Vtype, indexed by its numeric value, so the sections come in enum order. A new
    // enum value needs a larger kVtypeCount, or the index would pass the end of the array.
    std::array<std::vector<std::string>, kVtypeCount> groups;
    {
        // Names are copied inside this scope so that the lock is released before any section is
        // written.
        auto env = m.environment.read();
        env->for_each_live([&](std::size_t, const VariableRecord& r) {
            if (w.go_on()) groups[static_cast<std::size_t>(r.vtype)].push_back(r.name);
        });
    }
    for (int t = 0; t < kVtypeCount; ++t) {
        const auto& names = groups[static_cast<std::size_t>(t)];
        if (names.empty()) continue;
        w.newline();
        w.write(vtype_name(static_cast<Vtype>(t)));
        w.indent_more();
        w.newline();
        w.write(names.front());
        // The first name follows the heading's line break directly, so only later names get a
        // separator. A stop ends the list early.
        for (std::size_t k = 1; k < names.size() && w.go_on(); ++k) {
            w.space();
            w.write(names[k]);
        }
        w.indent_less();
    }
}

}  // namespace

void write_model(ModelWriter& w, const Model& m) {
    w.write("Model: " + m.name);
    w.newline();
    w.write(sense_text(m.sense));
    w.indent_more();
    w.newline();
    write_expression(w, *m.objective);
    w.indent_less();
    if (!m.constraints.empty()) {
        w.newline();
        w.write("Subject To");
        w.indent_more();
        w.newline();
        write_constraints(w, m.constraints);
        w.indent_less();
    }
    // Both sections begin with their own line break and may turn out empty, so none is written
    // here.
    write_bounds_block(w, m);
    write_type_sections(w, m);
}

TextResult<std::string> display_expression(const Expression& e) {
    ModelWriter w;
    write_expression(w, e);
    return text_of(std::move(w));
}

TextResult<std::string> display_constraint(const Constraint& c) {
    ModelWriter w;
    write_constraint(w, c);
    return text_of(std::move(w));
}

TextResult<std::string> display_constraints(const Constraints& cs) {
    ModelWriter w;
    write_constraints(w, cs);
    return text_of(std::move(w));
}

TextResult<std::string> model_text(const Model& m) {
    ModelWriter w;
    write_model(w, m);
    return text_of(std::move(w));
}

TextResult<void> write_expression_debug(text::DebugWriter& w, const Expression& e) {
    const std::uint64_t env = env_id(expr::env(e));
    std::optional<TextError> failure;
    // Renders a group on a writer of its own, so each starts like a new expression: a first
    // coefficient of 2 gives "2 * x", not "+ 2 * x". After the first failure, later groups give
    // empty text without being rendered.
    const auto part_text = [&](const Expression& x, auto&& render) {
        if (failure) return std::string();
        ModelWriter pw;
        render(pw, x);
        pw.finish_checks();
        if (pw.failure() && !failure) failure = pw.failure();
        return std::move(pw).take();
    };
    // A line of the `active` list: some ten steps.
    InterruptCheck flags(work::kValue);
    w.record("Expression", [&](text::DebugWriter::Record& r) {
        r.field("environment_id", [&] { w.integer(env); });
        r.field("offset", [&] { w.real(expr::offset(e)); });
        // An expression without linear terms gives empty text here, where the next two groups
        // write the none form.
        r.field("linear", [&] { w.raw(part_text(e, write_linear_terms)); });
        r.field("quadratic", [&] {
            if (expr::has_quadratic(e))
                w.raw(part_text(e, write_quadratic_terms));
            else
                w.none();
        });
        r.field("higher_order", [&] {
            if (expr::has_higher_order(e))
                w.raw(part_text(e, write_higher_order_terms));
            else
                w.none();
        });
        r.field("active", [&] {
            w.list([&](text::DebugWriter::List& l) {
                expr::for_each_linear_slot(e, [&](VarId, double, bool active) {
                    // After a failure or a stop, the remaining slots add no entries.
                    if (!failure && !flags.before_item()) l.entry([&] { w.boolean(active); });
                });
            });
        });
        r.field("num_variables", [&] { w.integer(expr::num_variables(e)); });
    });
    // A stop met while listing the flags becomes an error only here, and an earlier failure takes
    // precedence. By now w holds a partial record, so a caller that gets an error must not use
    // what was written.
    if (!failure && flags.at_end()) failure = interrupted_error<TextErrc>();
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

TextResult<void> write_constraint_debug(text::DebugWriter& w, const Constraint& c) {
    // Starts as success and is set inside the callback. A failed lhs does not cut the record
    // short: the other fields are still written, and the error is returned afterwards.
    TextResult<void> lhs;
    w.record("Constraint", [&](text::DebugWriter::Record& r) {
        r.field("lhs", [&] { lhs = write_expression_debug(w, *c.lhs); });
        r.field("rhs", [&] { w.real(c.rhs); });
        r.field("comparator", [&] { w.raw(comparator_name(c.comparator)); });
        r.field("name", [&] {
            if (c.name)
                w.some([&] { w.quoted(*c.name); });
            else
                w.none();
        });
    });
    return lhs;
}

}  // namespace orvane
