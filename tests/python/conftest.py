"""Every test runs against the built automation server, entered in a registry file of its own, and
ends with no object of the server left alive."""

import gc
import os

import pytest

import tarnwick


@pytest.fixture(scope="session", autouse=True)
def registered_server(tmp_path_factory):
    registry = tmp_path_factory.mktemp("registry") / "registry"
    os.environ["TARNWICK_REGISTRY"] = str(registry)
    tarnwick.RegisterServer()
    yield registry
    tarnwick.UnregisterServer()


@pytest.fixture(autouse=True)
def nothing_left_alive(request):
    yield
    # The other fixtures have been torn down by now; pytest still holds their values until the test is
    # over, so let go of them here. A failed test's traceback may hold objects in cycles.
    request.node.funcargs.clear()
    gc.collect()
    assert tarnwick.CanUnloadNow(), "an object of the automation server is still alive after the test"
