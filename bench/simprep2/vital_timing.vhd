-- The declarations of IEEE.VITAL_Timing that SDF back-annotation and the
-- cells' VITAL models use, for a ghdl installed without the VITAL packages:
-- analyse it into a library named ieee (beside std_logic_1164) and ghdl's
-- SDF annotator finds the generics' types by these names.
package vital_timing is
  type VitalTransitionType is (tr01, tr10, tr0z, trz1, tr1z, trz0, tr0X, trx1, tr1x, trx0, trxz, trzx);
  subtype VitalDelayType is time;
  type VitalDelayType01 is array (VitalTransitionType range tr01 to tr10) of time;
  type VitalDelayType01Z is array (VitalTransitionType range tr01 to trz0) of time;
  type VitalDelayType01ZX is array (VitalTransitionType range tr01 to trzx) of time;
  type VitalDelayArrayType is array (natural range <>) of VitalDelayType;
  type VitalDelayArrayType01 is array (natural range <>) of VitalDelayType01;
  type VitalDelayArrayType01Z is array (natural range <>) of VitalDelayType01Z;
  type VitalDelayArrayType01ZX is array (natural range <>) of VitalDelayType01ZX;
  attribute VITAL_Level0 : boolean;
  attribute VITAL_Level1 : boolean;
end;
