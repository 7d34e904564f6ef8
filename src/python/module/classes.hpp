// Class getters of the extension module. Each creates its class object once
// per process and returns it (borrowed), or nullptr with the error set.
#pragma once

#include "python/bind/python.hpp"

namespace py {

// The returned pointer is borrowed: take a new reference before storing it for longer or passing
// it to a call that steals one. Going through a function rather than a global variable lets code
// ask for a class before anything else has created it.
PyTypeObject* vtype_class();
PyTypeObject* comparator_class();
// Check for nullptr before use. Code that only asks whether an object is a Sense, such as
// sense_of_object, also has to clear the error that comes with it.
PyTypeObject* sense_class();
PyTypeObject* bounds_class();
PyTypeObject* unbounded_class();
PyTypeObject* environment_class();
PyTypeObject* variable_class();
PyTypeObject* expression_class();
PyTypeObject* expression_iterator_class();
PyTypeObject* constant_class();
PyTypeObject* linear_class();
PyTypeObject* quadratic_class();
PyTypeObject* higher_order_class();
// The record for this class is gathered from the ModelMembers groups, each of which appends its
// own methods, getters and slots, so a member of Model is added in its group and not here.
PyTypeObject* model_class();
PyTypeObject* model_metadata_class();
PyTypeObject* constraint_class();
PyTypeObject* constraints_class();
PyTypeObject* result_view_class();
PyTypeObject* result_class();
PyTypeObject* result_iterator_class();
PyTypeObject* samples_iterator_class();
PyTypeObject* sample_iterator_class();
PyTypeObject* samples_class();
PyTypeObject* sample_class();
PyTypeObject* solution_class();
PyTypeObject* timing_class();
PyTypeObject* timer_class();
PyTypeObject* analysis_cache_class();
PyTypeObject* action_type_class();
PyTypeObject* max_bias_class();
PyTypeObject* ir_class();
PyTypeObject* log_element_class();
PyTypeObject* binary_spin_info_class();
PyTypeObject* transformation_outcome_class();
PyTypeObject* pass_manager_class();
PyTypeObject* analysis_pass_class();
PyTypeObject* transformation_pass_class();
PyTypeObject* meta_analysis_pass_class();
PyTypeObject* base_pass_class();
PyTypeObject* pipeline_class();
PyTypeObject* change_sense_pass_class();
PyTypeObject* max_bias_analysis_class();
PyTypeObject* binary_spin_pass_class();
PyTypeObject* if_else_pass_class();
/// Made on first use; no module holds it.
PyTypeObject* if_else_info_class();
PyTypeObject* qubo_class();
PyTypeObject* qubo_translator_class();
PyTypeObject* bqm_translator_class();
PyTypeObject* cqm_translator_class();
PyTypeObject* dwave_translator_class();
PyTypeObject* lp_translator_class();
PyTypeObject* qctrl_translator_class();
PyTypeObject* aws_translator_class();
PyTypeObject* numpy_translator_class();
PyTypeObject* ibm_translator_class();
PyTypeObject* zib_translator_class();

}  // namespace py
