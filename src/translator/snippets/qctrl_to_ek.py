
import numpy as np
from orvane._core import translator


def extract(result, timing, env):
    solution_bitstring = result.get('solution_bitstring', None)
    solution_bitstring_cost = result.get('solution_bitstring_cost', None)
    final_bitstring_distribution = result.get('final_bitstring_distribution', None)
    variables_to_bitstring_index_map = result.get('variables_to_bitstring_index_map', None)
    return translator.QctrlTranslator.translate(solution_bitstring, solution_bitstring_cost,
                                                final_bitstring_distribution, variables_to_bitstring_index_map,
                                                timing, env)
