/*
 * Exposes the final Python class Parameters around PyParameters: a constructor from a start date,
 * methods that add protocols, common tokens, agents, agent variables and custom functions, and
 * seal, which returns a SealedParameters. Each mutating method converts its Python arguments first
 * and then goes through change. change holds the instance's exclusive borrow during the work and
 * turns a failed status into a Python exception, while seal only takes a shared borrow. The
 * uniswap, curve, lending and configured factories turn one library function into a Python method,
 * so each protocol family shares its argument handling. Docstrings are built by doc to carry a
 * text signature and are stored by keep, because pybind11 holds on to the raw pointers.
 */
#include "parameters_class.hpp"

#include <string>
#include <vector>

#include "arguments.hpp"
#include "datetime_conversion.hpp"
#include "exceptions.hpp"
#include "instance.hpp"
#include "sealed_parameters_class.hpp"
#include "tarnel/parameters/config_parameter_ext.hpp"
#include "tarnel/binding/custom_function_definition.hpp"

namespace py = pybind11;

namespace tarnel::python {

namespace {

// Converted arguments first, then exclusive access for the work; an error of
// the work becomes the exception of its kind.
template <class Work>
void change(py::handle self_handle, Work&& work) {
    // Callers convert arguments before calling change, so a bad argument raises before the
    // instance is looked up or borrowed.
    auto& self = initialised_instance<PyParameters>(self_handle, "Parameters");
    // The exclusive access lasts until change returns, so it covers both the work and raise_error.
    BorrowFlag::Exclusive access(self.borrow);
    // The work returns a status that is false on failure and carries error(). raise_error turns it
    // into the exception of its kind.
    if (auto status = work(self.value); !status) raise_error(status.error());
}

// Appended to the heading of both Uniswap docstrings. The leading blank line separates the
// arguments section from that heading.
const char* const uniswap_lines =
    "\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `name`: local name of the protocol\n"
    "* `token0`: symbol of the first token\n"
    "            (formally token0 in the expression even it is not the native order in the pool)\n"
    "* `token1`: symbol of the second token\n"
    "            (formally token0 in the expression even it is not the native order in the pool)\n"
    "* `positions`: list of the position names\n"
    "* `address`: address the protocol (optional)\n"
    "* `swap_token_order`: true if the token symbols are described are in the opposite order (false by default)";

// Shared by the lending and Curve docstrings.
const char* const token_lines =
    "\n"
    "\n"
    "# Arguments\n"
    "\n"
    "* `tokens`: list of the tokens\n"
    "* `address`: address the protocol (optional)";

// For example, doc("seal($self)", "Make sealed parameters that cannot be changed") gives
// "seal($self)\n--\n\nMake sealed parameters that cannot be changed". CPython reads the part
// before the separator as the text signature, with $self as the bound parameter.
std::string doc(const char* signature, const std::string& text) { return std::string(signature) + "\n--\n\n" + text; }

// Kept alive for the lifetime of the module: pybind11 keeps the pointers.
const char* keep(std::string text) {
    // The vector holds unique_ptrs, so growing it moves only pointers. Each c_str() already handed
    // out stays valid, and nothing is ever freed.
    static std::vector<std::unique_ptr<std::string>> texts;
    texts.push_back(std::make_unique<std::string>(std::move(text)));
    return texts.back()->c_str();
}

using Uniswap = util::Status (parameters::Parameters::*)(std::string_view, std::string_view, std::string_view);
using Curve = util::Status (*)(parameters::Parameters&, std::string_view, std::span<const std::string>);

// v2 and v3 share one conversion path and differ only in the member function captured here.
auto uniswap(Uniswap add) {
    return [add](py::handle self, py::handle name, py::handle token0, py::handle token1, py::handle address) {
        auto n = str_argument(name, "name");
        auto t0 = str_argument(token0, "token0");
        auto t1 = str_argument(token1, "token1");
        (void)optional_str_argument(address, "address");  // accepted, not used
        // All four arguments are already converted, so a type error in any of them raises before
        // the parameters are borrowed.
        change(self, [&](parameters::Parameters& p) { return (p.*add)(n, t0, t1); });
    };
}

// The Curve adders are free functions taking the Parameters by reference, not members, so `add` is
// called directly.
auto curve(Curve add) {
    return [add](py::handle self, py::handle name, py::handle tokens, py::handle address) {
        auto n = str_argument(name, "name");
        auto t = str_sequence_argument(tokens, "tokens");
        (void)optional_str_argument(address, "address");  // accepted, not used
        change(self, [&](parameters::Parameters& p) { return add(p, n, t); });
    };
}

using Lending = util::Status (parameters::Parameters::*)(std::span<const std::string>);

// Used by the Compound V2 and Aave V3 adders, which take only token symbols.
auto lending(Lending add) {
    return [add](py::handle self, py::handle tokens) {
        std::vector<std::string> symbols;
        // token_pairs_argument yields symbol and address pairs. Only the symbols are moved out, so
        // any address given is dropped.
        for (auto& [symbol, address] : token_pairs_argument(tokens, "tokens")) symbols.push_back(std::move(symbol));
        change(self, [&](parameters::Parameters& p) { return (p.*add)(symbols); });
    };
}

using Configured = util::Status (parameters::Parameters::*)(std::string_view, std::string_view,
                                                            std::span<const std::string>);

// Used by the JSON and YAML adders, which take a config text, a protocol name and its parameter
// values.
auto configured(Configured add) {
    return [add](py::handle self, py::handle config, py::handle name, py::handle values) {
        auto c = str_argument(config, "config");
        auto n = str_argument(name, "name");
        // Errors name this argument "parameters", matching its py::arg and docstring, not the
        // lambda's `values`.
        auto v = str_sequence_argument(values, "parameters");
        change(self, [&](parameters::Parameters& p) { return (p.*add)(c, n, v); });
    };
}

}  // namespace

void register_parameters(py::module_& m) {
    using parameters::Parameters;
    // is_final blocks subclassing. The setup hook sets tp_name to the bare "Parameters", which is
    // also the name that errors from the adopted `__init__` use. The class docstring's text
    // signature is what makes adopt_method_descriptors replace `__init__` with a slot wrapper.
    auto cls = py::class_<PyParameters>(m, "Parameters", "Parameters(start_date)\n--\n\n", py::is_final(),
                             py::custom_type_setup([](PyHeapTypeObject* heap) { heap->ht_type.tp_name = "Parameters"; }))
        .def(py::init([](py::handle start_date) {
                 // The start date is converted before the object exists, so a bad date raises and
                 // no instance is created. The borrow flag starts value-initialised through {}.
                 return new PyParameters{Parameters(instant_from_python(start_date, "start_date")), {}};
             }),
             py::arg("start_date"), "__init__(self, /, start_date)\n--\n\n")
        .def("add_protocol_json", configured(&Parameters::add_protocol_from_json), py::arg("config"), py::arg("name"),
             py::arg("parameters"),
             keep(doc("add_protocol_json($self, config, name, parameters)", "Add a protocol based on a json configuration")))
        .def("add_protocol_yaml", configured(&Parameters::add_protocol_from_yaml), py::arg("config"), py::arg("name"),
             py::arg("parameters"),
             keep(doc("add_protocol_yaml($self, config, name, parameters)",
                      "Add a protocol based on a yaml configuration and parameters")))
        .def("add_uniswap_v2_protocol", uniswap(&Parameters::add_uniswap_v2_protocol), py::arg("name"),
             py::arg("token0"), py::arg("token1"), py::arg("address") = py::none(),
             keep(doc("add_uniswap_v2_protocol($self, name, token0, token1, address=None)",
                      std::string("Configure an UniswapV2 protocol") + uniswap_lines)))
        .def("add_uniswap_v3_protocol", uniswap(&Parameters::add_uniswap_v3_protocol), py::arg("name"),
             py::arg("token0"), py::arg("token1"), py::arg("address") = py::none(),
             keep(doc("add_uniswap_v3_protocol($self, name, token0, token1, address=None)",
                      std::string("Configure an UniswapV3 protocol") + uniswap_lines)))
        .def("add_compound_v2_protocol", lending(&Parameters::add_compound_v2_protocol), py::arg("tokens"),
             keep(doc("add_compound_v2_protocol($self, tokens)",
                      std::string("Configure a Compound V2 protocol") + token_lines)))
        .def("add_aave_v3_protocol", lending(&Parameters::add_aave_v3_protocol), py::arg("tokens"),
             keep(doc("add_aave_v3_protocol($self, tokens)", std::string("Configure an Aave V3 protocol") + token_lines)))
        .def("add_curve_stable_protocol", curve(&parameters::ConfigParameterExt::add_curve_stable_protocol),
             py::arg("name"), py::arg("tokens"), py::arg("address") = py::none(),
             keep(doc("add_curve_stable_protocol($self, name, tokens, address=None)",
                      std::string("Configure an Curve stable protocol") + token_lines)))
        .def("add_curve_crypto_protocol", curve(&parameters::ConfigParameterExt::add_curve_crypto_protocol),
             py::arg("name"), py::arg("tokens"), py::arg("address") = py::none(),
             keep(doc("add_curve_crypto_protocol($self, name, tokens, address=None)",
                      std::string("Configure an Curve crypto protocol") + token_lines)))
        .def(
            "add_common",
            [](py::handle self, py::handle tokens) {
                // Every element is converted up front. A non-string token fails before anything is
                // added.
                auto t = str_sequence_argument(tokens, "tokens");
                change(self, [&](Parameters& p) { return p.add_common(t); });
            },
            py::arg("tokens"),
            keep(doc("add_common($self, tokens)",
                     "Add a common configuration\n\nUsually defined in common.asset_params\n\n# Arguments\n\n"
                     "* `spot_pairs`: array of spot pairs")))
        .def(
            "add_agents",
            [](py::handle self, py::handle agents) {
                // Like add_common: the whole agent list is converted before the exclusive borrow
                // is taken.
                auto a = str_sequence_argument(agents, "agents");
                change(self, [&](Parameters& p) { return p.add_agents(a); });
            },
            py::arg("agents"),
            keep(doc("add_agents($self, agents)",
                     "Add agents ids in the parameters\n\n# Arguments\n\n* `agents`: list of agent ids")))
        .def(
            "add_agent_variables",
            [](py::handle self, py::handle agent_name, py::handle variables) {
                // Both arguments are converted in parameter order, so a bad agent_name is reported
                // before a bad variables list.
                auto agent = str_argument(agent_name, "agent_name");
                auto v = str_sequence_argument(variables, "variables");
                change(self, [&](Parameters& p) { return p.add_agent_variables(agent, v); });
            },
            py::arg("agent_name"), py::arg("variables"),
            keep(doc("add_agent_variables($self, agent_name, variables)",
                     "Add custom variables to an agent\n\n# Arguments\n\n"
                     "* `variables`: list of variable name to declare  ")))
        .def(
            "add_custom_function",
            [](py::handle self, py::handle function) {
                // The definition is parsed against the current parameters by
                // binding::add_custom_function. Protocols added later are not seen by a function
                // defined earlier.
                auto text = str_argument(function, "function");
                change(self, [&](Parameters& p) { return binding::add_custom_function(p, text); });
            },
            py::arg("function"),
            keep(doc("add_custom_function($self, function)",
                     "Add the definition of a custom function\n\n"
                     "Usuallu they should be defined once the protocol parameters have been set to be able to use "
                     "them.\n\n# Arguments\n\n* `function`: function definition string")))
        .def(
            "seal",
            [](py::handle self_handle) {
                auto& self = initialised_instance<PyParameters>(self_handle, "Parameters");
                // Sealing only reads the value, so a shared borrow is enough. The result is a
                // separate SealedParameters object built from parameters::seal's result.
                BorrowFlag::Shared access(self.borrow);
                return make_sealed_parameters(parameters::seal(self.value));
            },
            keep(doc("seal($self)", "Make sealed parameters that cannot be changed")));
    remember_bound_class<PyParameters>(cls);
}

}  // namespace tarnel::python
