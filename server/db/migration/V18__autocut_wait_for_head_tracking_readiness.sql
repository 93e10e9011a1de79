ALTER TABLE project ADD COLUMN autocut_wait_for_head_tracking_readiness BOOLEAN NOT NULL DEFAULT TRUE;
