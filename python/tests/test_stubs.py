"""The type stubs (_duvaline.pyi) held against the native module: every name
they declare exists, and each signature is the one the docstring gives and
the function takes."""

import ast
from pathlib import Path

import pytest

import duvaline
from duvaline import _duvaline

STUBS = ast.parse(Path(_duvaline.__file__).with_name("_duvaline.pyi").read_text())
REQUIRED = "<required>"
# An argument for each parameter the functions require.
SAMPLES = {"text": "头发", "data": "头发".encode("gb2312")}


def parameters(node):
    """(name, how it is passed, its default) for each parameter but self."""
    a = node.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + a.defaults
    found = [(p.arg, "positional", d) for p, d in zip(positional, defaults) if p.arg != "self"]
    found += [(p.arg, "keyword", d) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    return [(name, how, REQUIRED if d is None else ast.literal_eval(d)) for name, how, d in found]


def documented(doc):
    """The parameters of the signature a docstring opens with."""
    first = " ".join(doc.split("\n\n")[0].split())
    name, rest = first.split("(", 1)
    (node,) = ast.parse(f"def {name.split('.')[-1]}({rest}: ...").body
    return parameters(node)


def public(body, kind):
    return {n.name: n for n in body if isinstance(n, kind) and not n.name.startswith("_")}


FUNCTIONS = public(STUBS.body, ast.FunctionDef)
CLASSES = public(STUBS.body, ast.ClassDef)


def test_the_stubs_and_the_module_name_the_same_things():
    declared = set(FUNCTIONS) | set(CLASSES)
    declared |= {n.target.id for n in STUBS.body if isinstance(n, ast.AnnAssign)}
    exported = {n for n in dir(_duvaline) if not n.startswith("_") or n == "__version__"}
    assert declared == exported
    assert set(duvaline.__all__) - {"InvalidInputError"} <= declared


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_functions_take_what_the_stubs_and_docstrings_say(name):
    function = getattr(_duvaline, name)
    stub = parameters(FUNCTIONS[name])
    assert stub == documented(function.__doc__)
    # Every keyword and default the stub gives is taken, and is the default.
    args = [SAMPLES[p] for p, how, default in stub if default is REQUIRED]
    defaults = {p: default for p, how, default in stub if how == "keyword"}
    assert function(*args, **defaults) == function(*args)


def test_the_converter_takes_what_the_stubs_and_docstrings_say():
    stub = CLASSES["Converter"]
    methods = public(stub.body, ast.FunctionDef) | {
        n.name: n for n in stub.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"}
    for name, node in methods.items():
        if any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list):
            assert isinstance(getattr(duvaline.Converter, name), property), name
            assert hasattr(duvaline.Converter(), name), name
        elif name == "__init__":
            assert parameters(node) == documented(duvaline.Converter.__doc__)
            defaults = {p: default for p, how, default in parameters(node)}
            assert repr(duvaline.Converter(**defaults)) == repr(duvaline.Converter())
        else:
            assert parameters(node) == documented(getattr(duvaline.Converter, name).__doc__), name


@pytest.mark.parametrize("name", ["Loss", "Losses"])
def test_the_value_classes_have_what_the_stubs_say(name):
    stub = CLASSES[name]
    (init,) = [n for n in stub.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"]
    value = getattr(duvaline, name)(**{p: d for p, how, d in parameters(init) if d is not Ellipsis})
    for node in public(stub.body, ast.FunctionDef).values():
        assert hasattr(value, node.name), f"{name}.{node.name}"
