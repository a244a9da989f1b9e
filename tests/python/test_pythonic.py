"""The client as Python code expects an object to behave: its version, dir() from the type library,
with blocks, a row set that has len() and iterates, type hints, and an offline pip install."""

import inspect
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import tarnwick

SOURCE = pathlib.Path(__file__).resolve().parents[2]

# Each program identifier and the interface of docs/typelib.md it serves.
CLASSES = {
    "Tarnwick.clsSettleStrategy": "_clsSettleStrategy",
    "Tarnwick.clsStrategyManager": "_clsStrategyManager",
    "Tarnwick.ISettleMaterials": "_ISettleMaterials",
    "Tarnwick.IAttachMode": "_IAttachMode",
    "Tarnwick.Connection": "_Connection",
    "Tarnwick.Recordset": "_Recordset",
    "Tarnwick.VoucherVO": "_VoucherVO",
    "Tarnwick.ErrorList": "_ErrorList",
    "Tarnwick.SystemInfo": "_SystemInfo",
}


def documented_members(interface):
    """The member names of an interface as docs/typelib.md lists them."""
    text = (SOURCE / "docs" / "typelib.md").read_text(encoding="utf-8")
    section = text.split(f"### {interface} ", 1)[1].split("\n## ", 1)[0].split("\n### ", 1)[0]
    return sorted(re.findall(r"^\| `(\w+)` \| [0-9A-F]+ \|", section, re.M))


def test_the_version_is_the_builds():
    assert tarnwick.__version__ == os.environ.get("TARNWICK_VERSION", tarnwick.__version__)
    assert re.fullmatch(r"\d+\.\d+\.\d+", tarnwick.__version__)


@pytest.mark.parametrize("prog_id", sorted(CLASSES))
def test_dir_lists_the_members_of_the_type_library(prog_id):
    obj = tarnwick.Dispatch(prog_id)
    assert dir(obj) == documented_members(CLASSES[prog_id])


def test_a_with_block_closes_and_releases_the_object():
    with tarnwick.Dispatch("Tarnwick.Connection") as conn:
        conn.Open(":memory:")
        conn.CreateSchema()
        with tarnwick.Dispatch("Tarnwick.Recordset") as rs:
            rs.Open("select * from om_receipts", conn)
            assert rs.State() == 1
        with pytest.raises(ValueError, match="released"):
            rs.State()
        assert conn.State() == 1
    with pytest.raises(ValueError, match="released"):
        conn.Execute("select 1")
    assert dir(conn) == []
    # Released at the block's end, although Python still holds both names.
    assert tarnwick.CanUnloadNow()
    # A block that raises still releases; the error is the block's own.
    with pytest.raises(KeyError):
        with tarnwick.Dispatch("Tarnwick.ErrorList"):
            raise KeyError("inside")
    assert tarnwick.CanUnloadNow()


def test_a_recordset_has_len_and_iterates_its_rows_from_the_first():
    with tarnwick.Dispatch("Tarnwick.Connection") as conn:
        conn.Open(":memory:")
        conn.CreateSchema()
        conn.ExecuteNative("insert into Inventory (cinvcode, cinvname) values ('A', 'Alpha'), ('B', 'Beta'), "
                           "('C', NULL)")
        with tarnwick.Dispatch("Tarnwick.Recordset") as rs:
            rs.Open("select cinvcode, cinvname from Inventory order by cinvcode", conn)
            assert len(rs) == 3
            rows = list(rs)
            assert rows == [{"cinvcode": "A", "cinvname": "Alpha"}, {"cinvcode": "B", "cinvname": "Beta"},
                            {"cinvcode": "C", "cinvname": tarnwick.Null}]
            rs.MoveLast()
            assert [row["cinvcode"] for row in rs] == ["A", "B", "C"], "each iteration starts at the first row"
        with tarnwick.Dispatch("Tarnwick.Recordset") as empty:
            empty.Open("select cinvcode from Inventory where 1 = 0", conn)
            assert len(empty) == 0
            assert list(empty) == []
        # An object that is no row set has neither.
        with pytest.raises(TypeError, match="RecordCount"):
            len(conn)
        with pytest.raises(TypeError, match="no row set"):
            iter(conn).__next__()
        assert bool(conn)


def test_the_public_api_carries_type_hints():
    assert (pathlib.Path(tarnwick.__file__).parent / "py.typed").is_file()
    for function in (tarnwick.RegisterServer, tarnwick.UnregisterServer, tarnwick.RegistryPath,
                     tarnwick.CanUnloadNow, tarnwick.FreeUnusedLibraries, tarnwick.Dispatch.__init__,
                     tarnwick.Dispatch.__enter__, tarnwick.Dispatch.__len__, tarnwick.Dispatch.__iter__,
                     tarnwick.AutomationError.__init__, tarnwick.ByRef.__init__):
        signature = inspect.signature(function)
        assert signature.return_annotation is not inspect.Signature.empty, function.__qualname__
        for name, parameter in signature.parameters.items():
            if name not in ("self", "cls") and parameter.kind is not parameter.VAR_POSITIONAL:
                assert parameter.annotation is not inspect.Parameter.empty, f"{function.__qualname__}({name})"


def test_pip_installs_the_client_offline_with_debians_cffi(tmp_path):
    venv = tmp_path / "venv"
    try:
        subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True,
                       capture_output=True, timeout=120)
    except subprocess.CalledProcessError as e:
        pytest.skip(f"no venv with pip here (python3-venv): {e.stderr.decode(errors='replace')[-200:]}")
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "python"
    shutil.copytree(SOURCE / "python", source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    python = venv / "bin" / "python"
    result = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                             "--disable-pip-version-check", str(source)], capture_output=True, text=True,
                            timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    shown = subprocess.run([str(python), "-c", "import tarnwick, pathlib; print(tarnwick.__version__); "
                            "print(pathlib.Path(tarnwick.__file__).parent)"],
                           capture_output=True, text=True, env=env, cwd=tmp_path, timeout=60, check=True)
    version, where = shown.stdout.split()
    assert version == tarnwick.__version__
    assert pathlib.Path(where).is_relative_to(venv)
    assert (pathlib.Path(where) / "py.typed").is_file()
    assert (pathlib.Path(where) / "_typelib.py").is_file()
