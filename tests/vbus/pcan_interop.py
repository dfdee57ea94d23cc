"""python-can's pcan interface on the stand-in library: answers every frame
with the same kind of frame, identifier + 1 and the data reversed, until a
standard frame 0x7FF without data arrives."""
import sys

import can

bus = can.Bus(interface="pcan", channel="PCAN_USBBUS1", bitrate=1000000)
print("ready", flush=True)
try:
    while True:
        msg = bus.recv(timeout=10)
        if msg is None:
            print("timed out", flush=True)
            sys.exit(1)
        if msg.arbitration_id == 0x7FF and not msg.is_extended_id and msg.dlc == 0:
            break
        bus.send(can.Message(arbitration_id=msg.arbitration_id + 1,
                             is_extended_id=msg.is_extended_id,
                             data=bytes(reversed(msg.data))))
finally:
    bus.shutdown()
print("done", flush=True)
