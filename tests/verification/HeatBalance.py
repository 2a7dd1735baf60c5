"""Closes the heat balance of a solved room model from what the model file holds, without the solver.

The argument is the model file after the solve. Into the model count the heat that the objects dissipate (what a source
reports it released, where it does, and a component's design power), the solar gain, and every reported Heat_Flow; the
air carries rho cp times the net volume flow and the air temperature of each vent and open side (each is taken to lie in
an outer wall), or where one reports both ways, rho cp times the volume flow and the mean temperature of each way. It
prints a line
"name term watts" for each term, then "through W", the heat that must pass, and "residual W", what the terms leave.
"""

import sys
from xml.etree import ElementTree

UNITS = {"W": 1.0, "kW": 1e3, "m3/s": 1.0, "C": 1.0, "kg/m3": 1.0, "J/kgK": 1.0}


def quantity(element, path, unit):
    text = element.findtext(path)
    if text is None:
        return None
    words = text.split()
    if len(words) != 2 or words[1] not in UNITS or (unit == "C") != (words[1] == "C"):
        sys.exit(f"{path} of {element.tag}: '{text}' is not in {unit}")
    return float(words[0]) * UNITS[words[1]]


def main(path):
    root = ElementTree.parse(path).getroot()
    control = root.find("Solution_Control")
    # What the model format gives for air when the control sets nothing else
    density = quantity(control, "Air/Density", "kg/m3") or 1.19
    specific_heat = quantity(control, "Air/Specific_Heat", "J/kgK") or 1005
    terms = []
    for element in root.iter():
        name = element.findtext("Identification/Name") or element.tag
        results = element.find("Simulation_Results")
        # A source reports what it gave off, which is what it was given unless its heat follows its temperature.
        released = None if results is None else quantity(results, "Heat_Released", "W")
        power = released if released is not None else quantity(element, "Heat_Dissipated", "W")
        # A component gives off its design power, unless it is detailed, when its solids give it off.
        if power is None and element.tag == "Component" and element.findtext("Modelling_Level") != "Detailed":
            power = quantity(element, "Thermal_Design_Power", "W")
        if power is not None:
            terms.append((name, "power", power, False))
        if results is None:
            continue
        for result in ("Heat_Flow", "Solar_Gain"):
            value = quantity(results, result, "W")
            if value is not None:
                terms.append((name, result, value, False))
        flow = quantity(results, "Volume_Flow", "m3/s")
        temperature = quantity(results, "Air_Temperature", "C")
        inflow = quantity(results, "Volume_Flow_In", "m3/s")
        if element.tag in ("Vent", "Wall") and flow is not None and inflow is not None:
            # An opening or an open side, which may pass air both ways
            carried = sum(way * quantity(results, f"Mean_Temperature_{end}", "C")
                          for way, end in ((inflow, "In"), (flow - inflow, "Out")) if way != 0)
            terms.append((name, "air", density * specific_heat * carried, True))
        elif element.tag in ("Vent", "Wall") and flow is not None and temperature is not None:
            terms.append((name, "air", density * specific_heat * flow * temperature, True))
    for name, term, value, _ in terms:
        print(name.replace(" ", "_"), term, repr(value))
    # The air's terms depend on where temperatures are measured from; the others say what must pass.
    print("through", repr(sum(value for _, _, value, air in terms if value > 0 and not air)))
    print("residual", repr(sum(value for _, _, value, _ in terms)))


if __name__ == "__main__":
    main(sys.argv[1])
