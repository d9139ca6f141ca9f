# SPDX-License-Identifier: BSD-2-Clause
"""What the package shows of itself: a Cipher keyed once, the signatures that inspect and help()
read, which are the names the calls take, and the type stubs that agree with them."""
import ast
import inspect
import pydoc
import unittest
from pathlib import Path

import diamond2
from support import KEY, FolderTestCase, random_bytes


class KeyedOnce(unittest.TestCase):
    def test_a_second_init_is_refused_and_the_first_key_kept(self):
        data = random_bytes(40, 8)
        cipher = diamond2.Cipher(KEY, 1)
        expected = cipher.encrypt(data)
        for args in [(b"another key", 3), (KEY,), (b"four",)]:
            for init in (cipher.__init__, lambda *a: diamond2.Cipher.__init__(cipher, *a)):
                with self.subTest(args=args):
                    with self.assertRaises(TypeError):
                        init(*args)
                    self.assertEqual((cipher.block_size, cipher.rounds), (16, 15))
                    self.assertEqual(cipher.encrypt(data), expected)

    def test_an_object_not_yet_initialised_takes_its_one_init(self):
        cipher = diamond2.Cipher.__new__(diamond2.Cipher)
        cipher.__init__(KEY, mode=4)
        self.assertEqual(cipher.block_size, 8)
        self.assertRaises(TypeError, cipher.__init__, KEY)
        self.assertRaises(TypeError, diamond2.Cipher.__init__, object(), KEY)

    def test_a_subclass_initialises_its_cipher_once(self):
        class ThreeRounds(diamond2.Cipher):
            def __init__(self, key, again=False):
                super().__init__(key, mode=3)
                if again:
                    super().__init__(key, mode=1)

        data = random_bytes(33, 9)
        self.assertEqual(ThreeRounds(KEY).encrypt(data), diamond2.encrypt(data, KEY, 3))
        self.assertRaises(TypeError, ThreeRounds, KEY, again=True)


class Signatures(FolderTestCase):
    def callables(self):
        """Every public function and method, by name."""
        cipher = diamond2.Cipher(KEY)
        found = {name: getattr(diamond2, name) for name in diamond2.__all__
                 if callable(getattr(diamond2, name)) and not isinstance(getattr(diamond2, name), type)}
        found["Cipher"] = diamond2.Cipher
        for name, value in vars(diamond2.Cipher).items():
            if callable(value) and (not name.startswith("_") or name in ("__init__", "__repr__")):
                found[f"Cipher.{name}"] = getattr(diamond2.Cipher, name)
                found[f"cipher.{name}"] = getattr(cipher, name)
        return found

    def test_each_function_and_method_shows_its_signature(self):
        expected = {
            "encrypt": "(data, key, mode=1)",
            "decrypt": "(data, key, mode=1)",
            "encrypt_file": "(source, destination, key, mode=1)",
            "decrypt_file": "(source, destination, key, mode=1)",
            "Cipher": "(key, mode=1)",
            "Cipher.__init__": "(self, /, key, mode=1)",
            "Cipher.encrypt": "(self, /, data)",
            "Cipher.decrypt": "(self, /, data)",
            "Cipher.encrypt_file": "(self, /, source, destination)",
            "Cipher.decrypt_file": "(self, /, source, destination)",
            "Cipher.__repr__": "(self, /)",
            "cipher.__init__": "(key, mode=1)",
            "cipher.encrypt": "(data)",
            "cipher.decrypt": "(data)",
            "cipher.encrypt_file": "(source, destination)",
            "cipher.decrypt_file": "(source, destination)",
            "cipher.__repr__": "()",
        }
        found = self.callables()
        self.assertEqual(sorted(found), sorted(expected))
        for name, function in found.items():
            with self.subTest(name):
                self.assertEqual(str(inspect.signature(function)), expected[name])
        self.assertIn("encrypt_file(source, destination, key, mode=1)", pydoc.render_doc(diamond2.encrypt_file, renderer=pydoc.plaintext))
        self.assertIn("encrypt(self, /, data)", pydoc.render_doc(diamond2.Cipher, renderer=pydoc.plaintext))

    def test_every_call_takes_the_names_its_signature_shows(self):
        (self.folder / "plain").write_bytes(b"plain data")
        sealed = diamond2.encrypt(b"plain data", KEY)
        (self.folder / "sealed").write_bytes(sealed)
        out = self.folder / "out"
        values = {"key": KEY, "mode": 1, "destination": out}
        for name, function in self.callables().items():
            if name.startswith("Cipher.") or name in ("cipher.__init__", "cipher.__repr__", "Cipher"):
                continue
            with self.subTest(name):
                decrypting = "decrypt" in name
                arguments = dict(values, data=sealed if decrypting else b"plain data",
                                 source=self.folder / ("sealed" if decrypting else "plain"))
                parameters = inspect.signature(function).parameters
                function(**{parameter: arguments[parameter] for parameter in parameters})
        self.assertEqual(diamond2.Cipher(key=KEY, mode=4).block_size, 8)


class Stubs(unittest.TestCase):
    def test_the_type_stubs_name_the_parameters_and_defaults_of_the_module(self):
        """_diamond2.pyi against the compiled module: each function and method by its names and
        defaults (self left out)."""
        stubs = ast.parse((Path(diamond2.__file__).parent / "_diamond2.pyi").read_text())
        checked = []

        def compare(definition, function):
            arguments = definition.args
            names = [a.arg for a in arguments.posonlyargs + arguments.args if a.arg != "self"]
            defaults = [ast.literal_eval(d) for d in arguments.defaults]
            parameters = [p for p in inspect.signature(function).parameters.values() if p.name != "self"]
            self.assertEqual(names, [p.name for p in parameters])
            self.assertEqual(defaults, [p.default for p in parameters if p.default is not p.empty])
            checked.append(definition.name)

        for node in stubs.body:
            if isinstance(node, ast.FunctionDef):
                with self.subTest(node.name):
                    compare(node, getattr(diamond2, node.name))
            elif isinstance(node, ast.ClassDef):
                for member in node.body:
                    if isinstance(member, ast.FunctionDef) and not member.decorator_list:
                        with self.subTest(f"{node.name}.{member.name}"):
                            compare(member, getattr(getattr(diamond2, node.name), member.name))
        self.assertEqual(sorted(checked), sorted(["__init__"] + ["encrypt", "decrypt", "encrypt_file", "decrypt_file"] * 2))


if __name__ == "__main__":
    unittest.main()
