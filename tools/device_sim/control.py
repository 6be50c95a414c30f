"""The /_sim/ control endpoints, all listed in device_sim.py's docstring. They
need no authentication, are never logged and are never delayed."""

import json

from device import DeviceFailure
from request_reading import BadRequest


class ControlEndpoints:
    """The control half of the request handler: answers a request under /_sim/
    from `self.sim`, through the handler's `_send`."""

    def _control(self, method, path, body):
        sim = self.sim
        try:
            value = json.loads(body.decode("utf-8")) if body.strip() else None
        except (UnicodeDecodeError, ValueError):
            return self._control_reply(400, {"error": "body is not JSON"})
        try:
            route = (method, path.rstrip("/"))
            if route == ("GET", "/_sim/log"):
                return self._control_reply(200, sim.log())
            if route == ("GET", "/_sim/state"):
                return self._control_reply(200, sim.device.snapshot())
            if route == ("GET", "/_sim/saved"):
                return self._control_reply(200, sim.device.saved())
            if route == ("POST", "/_sim/reboot"):
                sim.device.reboot()
                return self._control_reply(200, {"rebooted": True})
            if route == ("GET", "/_sim/stats"):
                return self._control_reply(200, sim.stats())
            if route == ("GET", "/_sim/connections"):
                return self._control_reply(200, sim.connections())
            if route == ("GET", "/_sim/info"):
                return self._control_reply(200, sim.info)
            if route == ("POST", "/_sim/reset"):
                sim.reset()
                return self._control_reply(200, {"reset": True})
            if route == ("POST", "/_sim/script"):
                return self._control_reply(200, {"queued": sim.add_script(value)})
            if route == ("GET", "/_sim/script"):
                return self._control_reply(200, sim.script())
            if route == ("DELETE", "/_sim/script"):
                sim.clear_script()
                return self._control_reply(200, {"cleared": True})
            if route == ("GET", "/_sim/mode"):
                return self._control_reply(200, sim.device.mode())
            if route == ("POST", "/_sim/mode"):
                return self._control_reply(200, sim.device.set_mode(value))
            if route == ("POST", "/_sim/seed"):
                if not isinstance(value, dict):
                    raise BadRequest(400, "seed takes {\"pools\": [...], "
                                          "\"virtuals\": [...]}")
                sim.device.seed(value)
                return self._control_reply(200, {"seeded": True})
            if route == ("POST", "/_sim/restart"):
                value = value or {}
                down = value.get("down_seconds")
                if down:
                    sim.refuse(seconds=float(down))
                closed = sim.close_all(keep=self.conn)
                self.close_connection = True
                return self._control_reply(200, {"closed": closed})
            if route == ("POST", "/_sim/refuse"):
                value = value or {}
                sim.refuse(seconds=value.get("seconds"), count=value.get("count"))
                return self._control_reply(200, {"refusing": bool(value)})
            raise BadRequest(404, "no control endpoint %s %s" % (method, path))
        except BadRequest as e:
            return self._control_reply(e.status, {"error": e.message})
        except (DeviceFailure, TypeError, ValueError, AttributeError) as e:
            return self._control_reply(400, {"error": str(e)})

    def _control_reply(self, status, value):
        body = json.dumps(value).encode()
        self._send(status, None, body, "application/json", [])
