"""The type stub that editors read lists what the module really has, settings included (those are
made at import time from the library's parameters, so only the stub shows them to an editor)."""

import ast
import os

import ve


def stub():
    path = os.path.join(os.path.dirname(ve.__file__), "__init__.pyi")
    with open(path, encoding="utf-8") as file:
        return ast.parse(file.read())


def members(node):
    """Names a stub class or module defines: functions, annotated names, classes."""
    names = set()
    for item in node.body:
        if isinstance(item, (ast.FunctionDef, ast.ClassDef)):
            names.add(item.name)
        elif isinstance(item, ast.AnnAssign):
            names.add(item.target.id)
        elif isinstance(item, ast.Assign):
            names.update(target.id for target in item.targets)
    return names


def keyword_arguments(function):
    return {argument.arg for argument in function.args.kwonlyargs}


def find(node, name):
    return next(item for item in node.body if getattr(item, "name", None) == name)


def test_the_stub_lists_every_public_name_and_member():
    tree = stub()
    assert set(ve.__all__) | {"__version__"} <= members(tree)
    for cls in (ve.Expander, ve.MonoToStereo):
        public = {name for name in dir(cls) if not name.startswith("_")}
        assert public <= members(find(tree, cls.__name__)), cls.__name__


def test_the_stub_has_every_setting_as_property_and_keyword():
    tree = stub()
    engines = {"expander": ["Expander", "expand"], "mono_to_stereo": ["MonoToStereo", "mono_to_stereo"]}
    for engine, (class_name, function_name) in engines.items():
        names = {p.name for p in ve.parameters().values() if engine in p.engines}
        cls = find(tree, class_name)
        assert names <= members(cls)
        assert names <= keyword_arguments(find(cls, "__init__"))
        assert names <= keyword_arguments(find(tree, function_name))
